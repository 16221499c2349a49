import { failureText, send, type Reply, type Sent } from '$lib/api/send';
import { toast } from './toast';

/**
 * Sends one change and reports it in a toast: `success` when it worked (a function picks the text from
 * the reply; null shows nothing), else the service's failure text or `failure`. Answers the reply when
 * it worked, else null.
 */
export async function sendChange(
  method: 'POST' | 'PUT' | 'PATCH' | 'DELETE',
  path: string,
  body: object | undefined,
  success: string | null | ((reply: Reply) => string | undefined),
  failure: string,
): Promise<Sent | null> {
  let sent: Sent;
  try {
    sent = await send(method, path, body);
  } catch (e) {
    console.error(`[${method} ${path}]`, failure, e);
    toast.error(failure);
    return null;
  }
  if (!sent.ok) {
    toast.error(failureText(sent, failure));
    return null;
  }
  const text = typeof success === 'function' ? success(sent.reply) : success;
  if (text) toast.success(text);
  return sent;
}
