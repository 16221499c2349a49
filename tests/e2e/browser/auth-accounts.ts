import type { APIRequestContext } from '@playwright/test';
import { startOidcProvider, type OidcProvider } from '../support/oidc-provider';
import { codeIn, databasePath, nextMailTo } from '../support/outbox';
import { startService, type RunningService } from '../support/service';

let counter = 0;
/** A fresh address for each account a test creates (one database serves the whole run). */
export function uniqueEmail(prefix = 'user'): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${counter}@example.com`;
}

export const PASSWORD = 'Sturdy-pass1';

/**
 * Creates an account through the service and verifies it with the mailed code; the request context is
 * then signed in. `service` names another service than the shared one (its origin and data directory).
 */
export async function createVerifiedAccount(
  request: APIRequestContext,
  email = uniqueEmail(),
  password = PASSWORD,
  service?: { origin: string; dataDir: string },
): Promise<string> {
  const origin = service?.origin ?? '';
  const signup = await request.post(`${origin}/api/auth/signup`, { data: { email, password, returnTo: '/' } });
  if (!signup.ok()) throw new Error(`signup failed: ${signup.status()} ${await signup.text()}`);
  const code = codeIn(await nextMailTo(email, 0, databasePath(service?.dataDir)));
  const verify = await request.post(`${origin}/api/auth/verify-email`, { data: { email, token: code } });
  if (!verify.ok()) throw new Error(`verification failed: ${verify.status()} ${await verify.text()}`);
  return email;
}

/** A service of its own with Google sign-in configured against a loopback provider (on a free port unless given one). */
export async function startServiceWithGoogle(port?: number): Promise<{ provider: OidcProvider; service: RunningService; stop(): Promise<void> }> {
  const provider = await startOidcProvider();
  const service = await startService({
    port,
    extraArgs: [
      '--oidc-google-issuer', provider.issuer,
      '--oidc-google-client-id', provider.clientId,
      '--oidc-google-client-secret', provider.clientSecret,
    ],
  });
  return {
    provider,
    service,
    async stop() {
      await service.stop();
      await provider.stop();
    },
  };
}
