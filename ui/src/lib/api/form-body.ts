/**
 * A form as the bytes of a multipart/form-data body. The desktop transport hands bodies to the host as
 * bytes, and the web view cannot read back a Request whose form holds files ("Unable to read form data
 * blob"), so the form is encoded here, each file read as a Blob.
 */

export interface EncodedForm {
  bytes: Uint8Array;
  contentType: string;
}

/** Names and file names as browsers send them: quotes and line breaks escaped. */
function quoted(value: string): string {
  return `"${value.replace(/\r\n|\r|\n/g, '%0D%0A').replace(/"/g, '%22')}"`;
}

function randomBoundary(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `----VanokuFormBoundary${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}

export async function encodeFormData(form: FormData, boundary = randomBoundary()): Promise<EncodedForm> {
  const encoder = new TextEncoder();
  const pieces: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') {
      pieces.push(encoder.encode(`--${boundary}\r\nContent-Disposition: form-data; name=${quoted(name)}\r\n\r\n${value.replace(/\r?\n/g, '\r\n')}\r\n`));
    } else {
      const type = value.type || 'application/octet-stream';
      pieces.push(
        encoder.encode(
          `--${boundary}\r\nContent-Disposition: form-data; name=${quoted(name)}; filename=${quoted(value.name)}\r\nContent-Type: ${type}\r\n\r\n`,
        ),
        new Uint8Array(await value.arrayBuffer()),
        encoder.encode('\r\n'),
      );
    }
  }
  pieces.push(encoder.encode(`--${boundary}--\r\n`));
  const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    bytes.set(p, at);
    at += p.length;
  }
  return { bytes, contentType: `multipart/form-data; boundary=${boundary}` };
}
