// Tests only: the text of a PDF as a reader extracts it (poppler's pdftotext), one string per page.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function pdfPages(bytes: ArrayBuffer): string[] {
  const dir = mkdtempSync(join(tmpdir(), 'vanoku-pdf-'));
  try {
    const file = join(dir, 'read.pdf');
    writeFileSync(file, new Uint8Array(bytes));
    const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    return text.split('\f').slice(0, -1);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
