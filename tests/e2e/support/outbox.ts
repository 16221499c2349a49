import { execFileSync } from 'node:child_process';
import path from 'node:path';

/**
 * Mail the service kept in its outbox (no SMTP server in tests), read from its SQLite database
 * with Debian's sqlite3.
 */
export interface OutboxMail {
  id: string;
  to: string;
  subject: string;
  text: string;
  createdAt: string;
}

/** The database of the service in `dir` (default: the one the browser tests share). */
export function databasePath(dir = process.env.VANOKU_E2E_DATA_DIR): string {
  if (!dir) throw new Error('VANOKU_E2E_DATA_DIR is not set: the browser tests start the service in global setup');
  return path.join(dir, 'vanoku.db');
}

/** Every mail sent to the address, oldest first. */
export function mailsTo(address: string, dbPath = databasePath()): OutboxMail[] {
  const quoted = `'${address.toLowerCase().replaceAll("'", "''")}'`;
  const out = execFileSync('sqlite3', [
    '-json',
    dbPath,
    `SELECT id, to_address AS "to", subject, text_body AS text, created_at AS createdAt FROM outbox WHERE to_address = ${quoted} ORDER BY created_at, rowid`,
  ]).toString();
  return out.trim() ? (JSON.parse(out) as OutboxMail[]) : [];
}

/** Waits until the address has received more than `seen` mails and returns the newest. */
export async function nextMailTo(address: string, seen = 0, dbPath = databasePath(), timeoutMs = 10_000): Promise<OutboxMail> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const mails = mailsTo(address, dbPath);
    if (mails.length > seen) return mails[mails.length - 1];
    if (Date.now() > deadline) throw new Error(`no mail to ${address} within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** The six-digit code of a mail. */
export function codeIn(mail: OutboxMail): string {
  const match = mail.text.match(/\b(\d{6})\b/);
  if (!match) throw new Error(`no six-digit code in "${mail.subject}"`);
  return match[1];
}

/** The first web address of a mail. */
export function linkIn(mail: OutboxMail): string {
  const match = mail.text.match(/https?:\/\/\S+/);
  if (!match) throw new Error(`no link in "${mail.subject}"`);
  return match[0];
}
