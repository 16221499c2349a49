import { describe, expect, it } from 'vitest';
import { encodeFormData } from './form-body';

describe('encodeFormData', () => {
  it('encodes fields and files as the service parses them, and a Request reads the same form back', async () => {
    const form = new FormData();
    form.append('content', 'Pour "slab"\nlevel 2');
    form.append('files', new File([new Uint8Array([0, 255, 13, 10, 45, 45])], 'a "b".bin', { type: 'application/x-test' }));
    form.append('files', new File(['plain'], 'notes.txt'));
    const { bytes, contentType } = await encodeFormData(form, 'XyZ');
    expect(contentType).toBe('multipart/form-data; boundary=XyZ');

    const text = new TextDecoder('latin1').decode(bytes);
    expect(text.startsWith('--XyZ\r\nContent-Disposition: form-data; name="content"\r\n\r\nPour "slab"\r\nlevel 2\r\n')).toBe(true);
    expect(text).toContain('name="files"; filename="a %22b%22.bin"\r\nContent-Type: application/x-test\r\n\r\n\u0000\u00ff\r\n--\r\n');
    expect(text.endsWith('--XyZ--\r\n')).toBe(true);

    // What a multipart parser makes of it: the same fields and the same file bytes.
    const parsed = await new Response(new Blob([bytes as Uint8Array<ArrayBuffer>]), { headers: { 'content-type': contentType } }).formData();
    expect(parsed.get('content')).toBe('Pour "slab"\r\nlevel 2');
    const [binary, notes] = parsed.getAll('files') as File[];
    expect([...new Uint8Array(await binary.arrayBuffer())]).toEqual([0, 255, 13, 10, 45, 45]);
    expect(notes.type).toBe('application/octet-stream');
    expect(await notes.text()).toBe('plain');
  });
});
