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
