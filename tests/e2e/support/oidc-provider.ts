import crypto from 'node:crypto';
import http from 'node:http';
import type { AddressInfo } from 'node:net';

/**
 * A small OpenID Connect provider on loopback, standing in for an outside sign-in provider:
 * discovery, an authorisation endpoint that approves at once as `nextUser`, a token endpoint
 * that checks the client secret and the PKCE verifier, and the key set it signs ID tokens with.
 */
export interface ProviderUser {
  sub: string;
  email: string;
  name: string;
  emailVerified?: boolean;
}

export interface OidcProvider {
  issuer: string;
  clientId: string;
  clientSecret: string;
  nextUser: ProviderUser;
  /** Authorisation requests seen, newest last (their query parameters). */
  authorizeRequests: URLSearchParams[];
  stop(): Promise<void>;
}

interface Grant {
  user: ProviderUser;
  nonce: string | null;
  challenge: string;
  redirectUri: string;
}

export async function startOidcProvider(opts: { clientId?: string; clientSecret?: string } = {}): Promise<OidcProvider> {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const kid = crypto.randomUUID();
  const jwk = { ...publicKey.export({ format: 'jwk' }), kid, alg: 'RS256', use: 'sig' };
  const grants = new Map<string, Grant>();
  const b64url = (data: Buffer | string) => Buffer.from(data).toString('base64url');

  const provider: OidcProvider = {
    issuer: '',
    clientId: opts.clientId ?? 'vanoku-test-client',
    clientSecret: opts.clientSecret ?? crypto.randomBytes(16).toString('hex'),
    nextUser: { sub: crypto.randomUUID(), email: 'someone@example.com', name: 'Some One' },
    authorizeRequests: [],
    stop: async () => {},
  };

  const signIdToken = (grant: Grant) => {
    const now = Math.floor(Date.now() / 1000);
    const header = b64url(JSON.stringify({ alg: 'RS256', typ: 'JWT', kid }));
    const payload = b64url(
      JSON.stringify({
        iss: provider.issuer,
        aud: provider.clientId,
        sub: grant.user.sub,
        email: grant.user.email,
        email_verified: grant.user.emailVerified ?? true,
        name: grant.user.name,
        iat: now,
        exp: now + 300,
        ...(grant.nonce ? { nonce: grant.nonce } : {}),
      }),
    );
    const signature = crypto.sign('sha256', Buffer.from(`${header}.${payload}`), privateKey);
    return `${header}.${payload}.${b64url(signature)}`;
  };

  const json = (res: http.ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', provider.issuer);
    if (url.pathname === '/.well-known/openid-configuration') {
      return json(res, 200, {
        issuer: provider.issuer,
        authorization_endpoint: `${provider.issuer}/authorize`,
        token_endpoint: `${provider.issuer}/token`,
        jwks_uri: `${provider.issuer}/jwks`,
        response_types_supported: ['code'],
        id_token_signing_alg_values_supported: ['RS256'],
      });
    }
    if (url.pathname === '/jwks') return json(res, 200, { keys: [jwk] });
    if (url.pathname === '/authorize') {
      const q = url.searchParams;
      provider.authorizeRequests.push(q);
      if (q.get('client_id') !== provider.clientId || q.get('response_type') !== 'code' || q.get('code_challenge_method') !== 'S256') {
        res.writeHead(400).end('bad authorisation request');
        return;
      }
      const code = crypto.randomBytes(16).toString('hex');
      grants.set(code, {
        user: { ...provider.nextUser },
        nonce: q.get('nonce'),
        challenge: q.get('code_challenge') ?? '',
        redirectUri: q.get('redirect_uri') ?? '',
      });
      const back = new URL(q.get('redirect_uri') ?? '');
      back.searchParams.set('code', code);
      back.searchParams.set('state', q.get('state') ?? '');
      res.writeHead(302, { Location: back.toString() }).end();
      return;
    }
    if (url.pathname === '/token' && req.method === 'POST') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        const form = new URLSearchParams(body);
        const basic = req.headers.authorization?.startsWith('Basic ')
          ? Buffer.from(req.headers.authorization.slice(6), 'base64').toString().split(':').map(decodeURIComponent)
          : null;
        const clientId = basic?.[0] ?? form.get('client_id');
        const clientSecret = basic?.[1] ?? form.get('client_secret');
        const grant = grants.get(form.get('code') ?? '');
        grants.delete(form.get('code') ?? '');
        const verifier = form.get('code_verifier') ?? '';
        if (clientId !== provider.clientId || clientSecret !== provider.clientSecret) return json(res, 401, { error: 'invalid_client' });
        if (!grant || form.get('grant_type') !== 'authorization_code' || form.get('redirect_uri') !== grant.redirectUri)
          return json(res, 400, { error: 'invalid_grant' });
        if (b64url(crypto.createHash('sha256').update(verifier).digest()) !== grant.challenge)
          return json(res, 400, { error: 'invalid_grant', error_description: 'PKCE verification failed' });
        return json(res, 200, { access_token: crypto.randomBytes(16).toString('hex'), token_type: 'Bearer', expires_in: 300, id_token: signIdToken(grant) });
      });
      return;
    }
    res.writeHead(404).end();
  });

  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  provider.issuer = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  provider.stop = () => new Promise((resolve) => server.close(() => resolve()));
  return provider;
}
