import type { APIRequestContext } from '@playwright/test';
import { codeIn, nextMailTo } from '../support/outbox';

let counter = 0;
/** A fresh address for each account a test creates (one database serves the whole run). */
export function uniqueEmail(prefix = 'user'): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${counter}@example.com`;
}

export const PASSWORD = 'Sturdy-pass1';

/** Creates an account through the service and verifies it with the mailed code; the request context is then signed in. */
export async function createVerifiedAccount(request: APIRequestContext, email = uniqueEmail(), password = PASSWORD): Promise<string> {
  const signup = await request.post('/api/auth/signup', { data: { email, password, returnTo: '/' } });
  if (!signup.ok()) throw new Error(`signup failed: ${signup.status()} ${await signup.text()}`);
  const code = codeIn(await nextMailTo(email));
  const verify = await request.post('/api/auth/verify-email', { data: { email, token: code } });
  if (!verify.ok()) throw new Error(`verification failed: ${verify.status()} ${await verify.text()}`);
  return email;
}
