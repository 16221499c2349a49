// An S3-compatible object store on loopback for the tests and benchmarks.
//   node serve.js --dir DIR [--port 0] [--bucket NAME] [--access-key ID] [--secret-key SECRET] [--region NAME]
// Once it listens it prints one JSON line: {"port":N,"bucket":"…","pid":N,"token":"…"}; the token
// is what GET /__whoami answers, so a test knows the process answering is the one it started.
//
// The store underneath keeps objects in DIR. In front of it this server
// - checks every request's AWS Signature V4 against the one key pair and region it was given (the
//   store itself accepts any V4 signature of a known key), answering 403 SignatureDoesNotMatch;
// - aborts multipart uploads (DELETE ?uploadId=), which the store does not implement;
// - answers GET /__pending-uploads with the number of multipart uploads begun and neither
//   completed nor aborted, and GET /__objects with the keys of the bucket's objects (a JSON list).
import { createHash, createHmac, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import S3rver from 's3rver';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
);
const dir = args.dir;
if (!dir) {
  console.error('usage: node serve.js --dir DIR [--port N] [--bucket NAME] [--access-key ID] [--secret-key SECRET] [--region NAME]');
  process.exit(2);
}
const bucket = args.bucket || 'vanoku-test';
const accessKey = args['access-key'] || 'S3RVER';
const secretKey = args['secret-key'] || 'S3RVER';
const region = args.region || 'us-east-1';
const token = randomBytes(12).toString('hex');

const store = new S3rver({ directory: dir, silent: true, serviceEndpoint: 'localhost', vhostBuckets: true, configureBuckets: [{ name: bucket }] });
// The store's own account registry: only this key pair is known.
const { default: AWSAccount } = await import('s3rver/lib/models/account.js');
for (const id of [...AWSAccount.registry.keys()]) AWSAccount.registry.delete(id);
new AWSAccount(123456789012, 'vanoku').createKeyPair(accessKey, secretKey);
await store.configureBuckets();
const handle = store.callback();

const rfc3986 = (s) => encodeURIComponent(s).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
const hmac = (key, text) => createHmac('sha256', key).update(text, 'utf8').digest();
const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

// The bucket and the object key a request names, by host (bucket.s3.localhost) or by path.
function target(req) {
  const url = new URL(req.url, 'http://x');
  const host = (req.headers.host || '').split(':')[0];
  const segments = url.pathname.split('/').slice(1).map(decodeURIComponent);
  if (host.endsWith('.s3.localhost')) return { bucket: host.slice(0, -'.s3.localhost'.length), key: segments.join('/'), url };
  return { bucket: segments[0], key: segments.slice(1).join('/'), url };
}

// Why the request's signature fails, or null when it holds.
function signatureProblem(req) {
  const auth = req.headers.authorization || '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request, ?SignedHeaders=([a-z0-9;-]+), ?Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return 'no AWS Signature V4 authorization';
  const [, id, day, signedRegion, signedList, signature] = m;
  if (id !== accessKey) return 'unknown access key';
  if (signedRegion !== region) return `signed for region ${signedRegion}, not ${region}`;
  const signed = signedList.split(';');
  for (const needed of ['host', 'x-amz-date', 'x-amz-content-sha256'])
    if (!signed.includes(needed)) return `${needed} is not signed`;
  for (const name of Object.keys(req.headers))
    if (name.startsWith('x-amz-') && !signed.includes(name)) return `${name} is sent but not signed`;
  const amzDate = req.headers['x-amz-date'];
  if (!amzDate || !amzDate.startsWith(day)) return 'x-amz-date does not match the credential';
  const url = new URL(req.url, 'http://x');
  const canonicalUri = url.pathname.split('/').map((s) => rfc3986(decodeURIComponent(s))).join('/');
  const rawQuery = req.url.includes('?') ? req.url.slice(req.url.indexOf('?') + 1) : '';
  const canonicalQuery = rawQuery
    .split('&')
    .filter(Boolean)
    .map((p) => {
      const eq = p.indexOf('=');
      const k = decodeURIComponent(eq < 0 ? p : p.slice(0, eq));
      const v = eq < 0 ? '' : decodeURIComponent(p.slice(eq + 1));
      return [rfc3986(k), rfc3986(v)];
    })
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : 1))
    .map(([k, v]) => `${k}=${v}`)
    .join('&');
  const headers = signed.map((h) => `${h}:${String(req.headers[h] ?? '').trim().replace(/\s+/g, ' ')}\n`).join('');
  const canonical = [req.method, canonicalUri, canonicalQuery, headers, signedList, req.headers['x-amz-content-sha256']].join('\n');
  const scope = `${day}/${region}/s3/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  const key = hmac(hmac(hmac(hmac('AWS4' + secretKey, day), region), 's3'), 'aws4_request');
  const expected = createHmac('sha256', key).update(toSign, 'utf8').digest('hex');
  return expected === signature ? null : 'signature does not match';
}

function s3Error(res, status, code, message) {
  res.writeHead(status, { 'Content-Type': 'application/xml' });
  res.end(`<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`);
}

const uploadsDir = (b) => store.store.getResourcePath(b, undefined, 'uploads');

const server = http.createServer((req, res) => {
  if (req.url === '/__whoami') return res.end(token);
  if (req.url === '/__pending-uploads') {
    let n = 0;
    try {
      n = fs.readdirSync(uploadsDir(bucket)).length;
    } catch {}
    return res.end(String(n));
  }
  if (req.url === '/__objects') {
    store.store.listObjects(bucket, {}).then(
      (r) => res.end(JSON.stringify(r.objects.map((o) => o.key).sort())),
      (e) => s3Error(res, 500, 'InternalError', String(e)),
    );
    return;
  }
  const problem = signatureProblem(req);
  if (problem) {
    req.resume();
    return s3Error(res, 403, 'SignatureDoesNotMatch', problem);
  }
  const { bucket: b, url } = target(req);
  if (req.method === 'DELETE' && url.searchParams.has('uploadId')) {
    const id = url.searchParams.get('uploadId');
    const folder = path.join(uploadsDir(b), id);
    if (!/^[0-9a-f]+$/.test(id) || !fs.existsSync(folder)) return s3Error(res, 404, 'NoSuchUpload', 'The specified upload does not exist.');
    fs.rmSync(folder, { recursive: true, force: true });
    res.writeHead(204);
    return res.end();
  }
  handle(req, res);
});
server.listen(Number(args.port || 0), '127.0.0.1', () => {
  console.log(JSON.stringify({ port: server.address().port, bucket, pid: process.pid, token }));
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
