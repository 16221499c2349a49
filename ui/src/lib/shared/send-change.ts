import { failureText, send, type Reply, type Sent } from '$lib/api/send';
import { firstFieldErrors, type FieldErrors } from './forms/field-errors';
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

/** What `sendForm` answers: the reply when the change was taken, else the fields the service refused (maybe none). */
export type FormOutcome = { ok: true; sent: Sent } | { ok: false; errors: FieldErrors };

/**
 * Sends a form like `sendChange` (the same toasts) and, when the service refuses it, answers the first
 * message of each field it names, for the form to show beside its fields.
 */
export async function sendForm(
  method: 'POST' | 'PUT' | 'PATCH' | 'DELETE',
  path: string,
  body: object | undefined,
  success: string | null | ((reply: Reply) => string | undefined),
  failure: string,
): Promise<FormOutcome> {
  let sent: Sent;
  try {
    sent = await send(method, path, body);
  } catch (e) {
    console.error(`[${method} ${path}]`, failure, e);
    toast.error(failure);
    return { ok: false, errors: {} };
  }
  if (!sent.ok) {
    toast.error(failureText(sent, failure));
    return { ok: false, errors: firstFieldErrors(sent.reply) ?? {} };
  }
  const text = typeof success === 'function' ? success(sent.reply) : success;
  if (text) toast.success(text);
  return { ok: true, sent };
}
