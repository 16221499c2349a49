// Reading the first worksheet of an Excel 97-2003 workbook (.xls) as rows of text: the workbook stream
// is taken out of its compound file, then the sheet's cell records are read (shared strings, numbers,
// formulas' stored values). Merged cells, protected workbooks, older formats and oversized sheets are
// refused with a message naming what to do. Nothing here runs formulas or macros.
import type { SheetText } from './workbook';

const MAX_ROWS = 10000;
const END_OF_CHAIN = 0xfffffffe;
const FREE = 0xffffffff;

class Refusal extends Error {}
const refuse = (message: string): never => {
  throw new Refusal(message);
};

/** The named stream of a compound file ("Workbook"), or null when there is none. */
export function compoundStream(bytes: Uint8Array, wanted: string[]): { name: string; data: Uint8Array } | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const signature = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
  if (bytes.length < 512 || signature.some((b, i) => bytes[i] !== b)) refuse('The file is not an Excel workbook.');
  const u32 = (at: number) => (at + 4 <= bytes.length ? view.getUint32(at, true) : refuse('The workbook file is damaged.'));
  const sectorSize = 1 << view.getUint16(0x1e, true);
  const miniSize = 1 << view.getUint16(0x20, true);
  if (sectorSize !== 512 && sectorSize !== 4096) refuse('The workbook file is damaged.');
  const sectorAt = (id: number) => (id + 1) * sectorSize;
  const perSector = sectorSize / 4;
  const sectorCount = Math.ceil(bytes.length / sectorSize);

  // The allocation table: its sectors are listed in the header, then in a chain of list sectors.
  const fatSectors: number[] = [];
  for (let i = 0; i < 109; i++) {
    const id = u32(0x4c + i * 4);
    if (id !== FREE && id !== END_OF_CHAIN) fatSectors.push(id);
  }
  for (let id = u32(0x44), hops = 0; id !== END_OF_CHAIN && id !== FREE; hops++) {
    if (hops > sectorCount) refuse('The workbook file is damaged.');
    for (let i = 0; i < perSector - 1; i++) {
      const entry = u32(sectorAt(id) + i * 4);
      if (entry !== FREE && entry !== END_OF_CHAIN) fatSectors.push(entry);
    }
    id = u32(sectorAt(id) + (perSector - 1) * 4);
  }
  const fat = (id: number) => u32(sectorAt(fatSectors[Math.floor(id / perSector)] ?? refuse('The workbook file is damaged.')) + (id % perSector) * 4);

  const read = (start: number, size: number | null, next: (id: number) => number, at: (id: number) => number, unit: number) => {
    const parts: Uint8Array[] = [];
    let total = 0;
    for (let id = start, hops = 0; id !== END_OF_CHAIN && (size === null || total < size); hops++) {
      if (id === FREE || hops > sectorCount * (sectorSize / unit)) refuse('The workbook file is damaged.');
      const from = at(id);
      if (from + unit > bytes.length) refuse('The workbook file is damaged.');
      parts.push(bytes.subarray(from, from + unit));
      total += unit;
      id = next(id);
    }
    const out = new Uint8Array(size ?? total);
    let offset = 0;
    for (const p of parts) {
      const take = Math.min(p.length, out.length - offset);
      out.set(p.subarray(0, take), offset);
      offset += take;
    }
    if (size !== null && offset < size) refuse('The workbook file is damaged.');
    return out;
  };
  const big = (start: number, size: number | null) => read(start, size, fat, sectorAt, sectorSize);

  const directory = big(u32(0x30), null);
  const entries: { name: string; type: number; start: number; size: number }[] = [];
  const dir = new DataView(directory.buffer, directory.byteOffset, directory.byteLength);
  for (let at = 0; at + 128 <= directory.length; at += 128) {
    const nameBytes = Math.min(dir.getUint16(at + 0x40, true), 64);
    let name = '';
    for (let i = 0; i + 2 < nameBytes; i += 2) name += String.fromCharCode(dir.getUint16(at + i, true));
    entries.push({ name, type: directory[at + 0x42], start: dir.getUint32(at + 0x74, true), size: dir.getUint32(at + 0x78, true) });
  }
  const root = entries[0];
  const entry = entries.find((e) => e.type === 2 && wanted.includes(e.name));
  if (!root || !entry) return null;
  if (entry.size >= view.getUint32(0x38, true)) return { name: entry.name, data: big(entry.start, entry.size) };
  // A small stream lives in the mini stream (the root's), in mini sectors with their own table.
  const miniStream = big(root.start, root.size);
  const miniFat = big(u32(0x3c), null);
  const miniView = new DataView(miniFat.buffer, miniFat.byteOffset, miniFat.byteLength);
  const miniNext = (id: number) => ((id + 1) * 4 <= miniFat.length ? miniView.getUint32(id * 4, true) : refuse('The workbook file is damaged.'));
  const data = new Uint8Array(entry.size);
  let offset = 0;
  for (let id = entry.start, hops = 0; offset < entry.size; hops++) {
    if (id === END_OF_CHAIN || id === FREE || hops > miniFat.length) refuse('The workbook file is damaged.');
    const piece = miniStream.subarray(id * miniSize, id * miniSize + miniSize);
    const take = Math.min(piece.length, entry.size - offset);
    if (take <= 0) refuse('The workbook file is damaged.');
    data.set(piece.subarray(0, take), offset);
    offset += take;
    id = miniNext(id);
  }
  return { name: entry.name, data };
}

interface Record_ {
  type: number;
  data: Uint8Array;
  offset: number; // of the record's header in the stream
}

function records(stream: Uint8Array, from: number): Record_[] {
  const out: Record_[] = [];
  const view = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
  for (let at = from; at + 4 <= stream.length; ) {
    const type = view.getUint16(at, true);
    const length = view.getUint16(at + 2, true);
    if (at + 4 + length > stream.length) refuse('The workbook file is damaged.');
    out.push({ type, data: stream.subarray(at + 4, at + 4 + length), offset: at });
    at += 4 + length;
    if (type === 0x000a) break; // the end of the globals or of the sheet
  }
  return out;
}

/** Reads BIFF8 strings that may run on from one record into the CONTINUE records after it. */
class Strings {
  private part = 0;
  private at = 0;
  constructor(private readonly parts: Uint8Array[]) {}
  private byte(): number {
    while (this.at >= (this.parts[this.part]?.length ?? 0)) {
      if (this.part >= this.parts.length - 1) refuse('The workbook file is damaged.');
      this.part++;
      this.at = 0;
    }
    return this.parts[this.part][this.at++];
  }
  private u16() { return this.byte() | (this.byte() << 8); }
  private u32() { return (this.u16() | (this.u16() << 16)) >>> 0; }
  private skip(n: number) { for (let i = 0; i < n; i++) this.byte(); }
  /** One unicode string with a 16-bit length: its options byte, then characters of one or two bytes. */
  string(): string {
    const count = this.u16();
    const options = this.byte();
    let wide = (options & 1) !== 0;
    const runs = options & 8 ? this.u16() : 0;
    const extended = options & 4 ? this.u32() : 0;
    let text = '';
    for (let i = 0; i < count; i++) {
      // Characters continued in the next record start with their own width flag.
      if (this.at >= this.parts[this.part].length && this.part < this.parts.length - 1) {
        this.part++;
        this.at = 0;
        wide = (this.byte() & 1) !== 0;
      }
      text += String.fromCharCode(wide ? this.u16() : this.byte());
    }
    this.skip(runs * 4 + extended);
    return text;
  }
  count(): number {
    this.u32(); // every use of a shared string
    return this.u32(); // the distinct strings
  }
}

/** A string of a LABEL record (16-bit length, options byte), starting at `at`. */
function labelText(data: Uint8Array, at: number): string {
  return new Strings([data.subarray(at)]).string();
}

function rkValue(rk: number): number {
  let value: number;
  if (rk & 2) value = (rk | 0) >> 2;
  else {
    const v = new DataView(new ArrayBuffer(8));
    v.setUint32(4, rk & 0xfffffffc, true);
    value = v.getFloat64(0, true);
  }
  return rk & 1 ? value / 100 : value;
}

const columnName = (n: number) => {
  let s = '';
  for (let c = n; c > 0; c = Math.floor((c - 1) / 26)) s = String.fromCharCode(65 + ((c - 1) % 26)) + s;
  return s;
};
const numberText = (n: number) => (Number.isInteger(n) ? String(n) : String(Number(n.toPrecision(15))));

/** The first worksheet's cells as text, as `readSheet` gives them for an .xlsx. */
export function readXls(buffer: ArrayBuffer): SheetText {
  try {
    return readXlsOrRefuse(new Uint8Array(buffer));
  } catch (e) {
    if (e instanceof Refusal) return { table: [], errors: [e.message], warnings: [] };
    throw e;
  }
}

function readXlsOrRefuse(bytes: Uint8Array): SheetText {
  const stream = compoundStream(bytes, ['Workbook', 'Book']);
  if (!stream) refuse('Excel file must contain at least one worksheet');
  if (stream!.name === 'Book') refuse('This workbook is in a format older than Excel 97. Save the file as .xlsx or .csv and import it again.');
  const data = stream!.data;
  const globals = records(data, 0);
  const bof = globals[0];
  if (!bof || bof.type !== 0x0809 || bof.data.length < 2 || (bof.data[0] | (bof.data[1] << 8)) !== 0x0600)
    refuse('This workbook is in a format older than Excel 97. Save the file as .xlsx or .csv and import it again.');

  let shared: string[] = [];
  let sheetAt: number | null = null;
  for (let i = 0; i < globals.length; i++) {
    const r = globals[i];
    const v = new DataView(r.data.buffer, r.data.byteOffset, r.data.byteLength);
    if (r.type === 0x002f) refuse('The workbook is protected with a password. Remove the password and import it again.');
    if (r.type === 0x0085 && sheetAt === null && r.data.length >= 6 && r.data[5] === 0) sheetAt = v.getUint32(0, true);
    if (r.type === 0x00fc) {
      const parts = [r.data];
      for (let j = i + 1; j < globals.length && globals[j].type === 0x003c; j++) parts.push(globals[j].data);
      const reader = new Strings(parts);
      const count = reader.count();
      shared = [];
      for (let k = 0; k < count; k++) shared.push(reader.string());
    }
  }
  if (sheetAt === null) refuse('Excel file must contain at least one worksheet');

  const cells = new Map<number, Map<number, string>>();
  const errors: string[] = [];
  const warnings: string[] = [];
  let lastRow = -1;
  const put = (row: number, col: number, text: string) => {
    if (row > MAX_ROWS) refuse(`The sheet has more than ${MAX_ROWS} data rows; at most ${MAX_ROWS} can be imported.`);
    let line = cells.get(row);
    if (!line) cells.set(row, (line = new Map()));
    line.set(col, text);
    lastRow = Math.max(lastRow, row);
  };
  const sheet = records(data, sheetAt!);
  if (sheet[0]?.type !== 0x0809) refuse('The workbook file is damaged.');
  let formulaAt: { row: number; col: number } | null = null;
  for (const r of sheet) {
    const v = new DataView(r.data.buffer, r.data.byteOffset, r.data.byteLength);
    const need = (n: number) => r.data.length >= n || refuse('The workbook file is damaged.');
    switch (r.type) {
      case 0x00fd: // a shared string
        need(10);
        put(v.getUint16(0, true), v.getUint16(2, true), shared[v.getUint32(6, true)] ?? '');
        break;
      case 0x0204: // a string of its own
        need(9);
        put(v.getUint16(0, true), v.getUint16(2, true), labelText(r.data, 6));
        break;
      case 0x0203: // a number
        need(14);
        put(v.getUint16(0, true), v.getUint16(2, true), numberText(v.getFloat64(6, true)));
        break;
      case 0x027e: // a compressed number
        need(10);
        put(v.getUint16(0, true), v.getUint16(2, true), numberText(rkValue(v.getUint32(6, true))));
        break;
      case 0x00bd: { // compressed numbers of a run of columns
        need(6);
        const row = v.getUint16(0, true);
        const first = v.getUint16(2, true);
        const count = Math.floor((r.data.length - 6) / 6);
        for (let k = 0; k < count; k++) put(row, first + k, numberText(rkValue(v.getUint32(4 + k * 6 + 2, true))));
        break;
      }
      case 0x0205: { // a true/false value or an error
        need(8);
        const value = r.data[6];
        put(v.getUint16(0, true), v.getUint16(2, true), r.data[7] ? '#ERROR' : value ? 'TRUE' : 'FALSE');
        break;
      }
      case 0x0006: { // a formula: its stored value is used
        need(20);
        const row = v.getUint16(0, true);
        const col = v.getUint16(2, true);
        let text = '';
        if (v.getUint16(12, true) !== 0xffff) text = numberText(v.getFloat64(6, true));
        else if (r.data[6] === 0) formulaAt = { row, col }; // the string comes in the next record
        else if (r.data[6] === 1) text = r.data[8] ? 'TRUE' : 'FALSE';
        put(row, col, text);
        warnings.push(`Row ${row + 1}, column ${columnName(col + 1)}: the formula's value ${text} is used.`);
        break;
      }
      case 0x0207: // a formula's string value
        if (formulaAt) {
          const text = labelText(r.data, 0);
          put(formulaAt.row, formulaAt.col, text);
          warnings[warnings.length - 1] = `Row ${formulaAt.row + 1}, column ${columnName(formulaAt.col + 1)}: the formula's value ${text} is used.`;
          formulaAt = null;
        }
        break;
      case 0x00e5: { // merged ranges
        need(2);
        const count = v.getUint16(0, true);
        for (let k = 0; k < count && 2 + k * 8 + 8 <= r.data.length; k++) {
          const at = 2 + k * 8;
          const range = `${columnName(v.getUint16(at + 4, true) + 1)}${v.getUint16(at, true) + 1}:${columnName(v.getUint16(at + 6, true) + 1)}${v.getUint16(at + 2, true) + 1}`;
          errors.push(`Cells ${range} are merged; unmerge them before importing.`);
        }
        break;
      }
    }
  }
  const width = Math.max(0, ...[...cells.values()].flatMap((line) => [...line.keys()].map((c) => c + 1)));
  const table: string[][] = [];
  for (let row = 0; row <= lastRow; row++) {
    const line = cells.get(row);
    table.push(Array.from({ length: width }, (_, c) => line?.get(c) ?? ''));
  }
  return { table, errors, warnings };
}
