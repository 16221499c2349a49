import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$env/dynamic/public', () => ({ env: {} }));

afterEach(() => vi.unstubAllGlobals());

describe('save dialog filters', () => {
  it.each([
    ['register.csv', { name: 'CSV Files', extensions: ['csv'] }],
    ['Claim 4.pdf', { name: 'PDF Documents', extensions: ['pdf'] }],
    ['Budget.XLSX', { name: 'Excel Workbooks', extensions: ['xlsx'] }],
    ['old.xls', { name: 'Excel Workbooks', extensions: ['xls'] }],
    ['photos.zip', { name: 'ZIP Archives', extensions: ['zip'] }],
    ['qr.png', { name: 'PNG Images', extensions: ['png'] }],
    ['site.JPG', { name: 'JPEG Images', extensions: ['jpg', 'jpeg'] }],
    ['view.json', { name: 'JSON Files', extensions: ['json'] }],
    ['feed.xml', { name: 'XML Files', extensions: ['xml'] }],
    ['notes.txt', null],
    ['photo.jpeg', null],
    ['README', null],
  ])('%s', async (name, filter) => {
    const { saveFilterFor } = await import('./files');
    expect(saveFilterFor(name)).toEqual(filter);
  });
});

describe('saving on the desktop', () => {
  async function desktop(chosenPath: string | null) {
    vi.resetModules();
    const invoke = vi.fn(async (cmd: string) => (cmd === 'dialog.save' ? chosenPath : null));
    vi.stubGlobal('window', { __VANOKU__: { platform: 'desktop', invoke, listen: vi.fn() } });
    vi.stubGlobal('document', {});
    return { invoke, ...(await import('./files')) };
  }

  it('writes the bytes to the path chosen in the save dialog', async () => {
    const { invoke, saveBlob } = await desktop('/home/me/Budget.xlsx');
    await saveBlob(new Blob([new Uint8Array([0, 1, 2, 250])]), 'Budget.XLSX');
    expect(invoke.mock.calls).toEqual([
      ['dialog.save', { defaultPath: 'Budget.XLSX', filters: [{ name: 'Excel Workbooks', extensions: ['xlsx'] }] }],
      ['fs.write_file', { path: '/home/me/Budget.xlsx', data: 'AAEC+g==' }],
    ]);
  });

  it('writes a large file in pieces, only the last one without "more", and discards them when reading fails', async () => {
    const { invoke, saveBlob, writeToChosenPath } = await desktop('/home/me/model.ifc');
    const { BRIDGE_PIECE_BYTES } = await import('./bytes');
    const bytes = new Uint8Array(BRIDGE_PIECE_BYTES + 3).map((_, i) => i % 251);
    await saveBlob(new Blob([bytes]), 'model.ifc');
    const writes = (invoke.mock.calls as unknown as [string, { data: string; more?: boolean }][]).filter(([cmd]) => cmd === 'fs.write_file').map(([, args]) => args);
    expect(writes.length).toBe(2);
    expect(writes.map((w) => w.more === true)).toEqual([...writes.slice(1).map(() => true), false]);
    const written = Buffer.concat(writes.map((w) => Buffer.from(w.data, 'base64')));
    expect(written.equals(Buffer.from(bytes))).toBe(true);

    invoke.mockClear();
    let sent = 0;
    const failing = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent++ < 1) controller.enqueue(new Uint8Array(BRIDGE_PIECE_BYTES));
        else controller.error(new Error('connection reset'));
      },
    });
    await expect(writeToChosenPath('/home/me/model.ifc', failing)).rejects.toThrow('connection reset');
    expect(invoke.mock.calls.at(-1)).toEqual(['fs.write_file', { path: '/home/me/model.ifc', discard: true }]);
  }, 30_000);

  it('writes nothing when the dialog is cancelled', async () => {
    const { invoke, saveBlob } = await desktop(null);
    await saveBlob(new Blob(['x']), 'notes.txt');
    expect(invoke.mock.calls).toEqual([['dialog.save', { defaultPath: 'notes.txt', filters: [] }]]);
  });

  it('saves a generated PDF document', async () => {
    const { invoke, savePdfDocument } = await desktop('/tmp/a.pdf');
    await savePdfDocument({ output: () => new TextEncoder().encode('%PDF').buffer as ArrayBuffer }, 'a.pdf');
    expect(invoke).toHaveBeenLastCalledWith('fs.write_file', { path: '/tmp/a.pdf', data: 'JVBERg==' });
  });

  it('downloads a stored file through the host and saves it, or fails with the status', async () => {
    vi.doMock('./desktop-transport', () => ({
      desktopFetch: async (url: string) => (url.endsWith('/gone.pdf') ? new Response('gone', { status: 410 }) : new Response('%PDF')),
    }));
    const { invoke, downloadFile } = await desktop('/tmp/a.pdf');
    await downloadFile('/api/files/storage/a.pdf', 'a.pdf');
    expect(invoke).toHaveBeenLastCalledWith('fs.write_file', { path: '/tmp/a.pdf', data: 'JVBERg==' });
    await expect(downloadFile('/api/files/storage/gone.pdf', 'gone.pdf')).rejects.toThrow('Download failed: 410');
    vi.doUnmock('./desktop-transport');
  });
});
