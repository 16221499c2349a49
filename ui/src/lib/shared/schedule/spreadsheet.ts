// Schedules to and from spreadsheets: the rows written depth-first and numbered afresh, and a
// sheet's rows (as text) read back into a schedule with every fault named by row and column.
import { toScaled, QUANTITY_PLACES, lineTotalCents, centsText } from './decimal';
import type { ScheduleRow } from './rows';
import { visibleRows } from './tree';

export interface SheetOptions {
  requireRate: boolean;
  enableBudgetCodes: boolean;
}

export const SHEET_NAME = 'Schedule of Values';
export const HEADER_FILL = '366092';

export function headerRow({ requireRate, enableBudgetCodes }: SheetOptions): string[] {
  return ['Type', 'Item Number', 'Description', 'Quantity', 'Unit of Measure', ...(requireRate ? ['Rate', 'Total'] : []), ...(enableBudgetCodes ? ['Budget Code'] : [])];
}

export function columnWidths({ requireRate, enableBudgetCodes }: SheetOptions): number[] {
  return [10, 14, 50, 12, 18, ...(requireRate ? [14, 14] : []), ...(enableBudgetCodes ? [16] : [])];
}

type Cell = string | number | null;

/** The sheet's rows after the header: depth first in key order, numbered "1", "1.1", ...; two example rows when empty. */
export function exportRows(rows: ScheduleRow[], options: SheetOptions): Cell[][] {
  const { requireRate, enableBudgetCodes } = options;
  if (!rows.length) {
    return [
      ['Section', '1', 'Example Section', null, null, ...(requireRate ? [null, null] : []), ...(enableBudgetCodes ? [null] : [])],
      ['Item', '1.1', 'Example Item', 10, 'm2', ...(requireRate ? [100, 1000] : []), ...(enableBudgetCodes ? ['04.00-MAT'] : [])],
    ];
  }
  const numbers = new Map<string, string>();
  const counts = new Map<string, number>();
  const out: Cell[][] = [];
  for (const { row } of visibleRows(rows)) {
    const parentKey = row.parentId && numbers.has(row.parentId) ? row.parentId : '';
    const n = (counts.get(parentKey) ?? 0) + 1;
    counts.set(parentKey, n);
    const number = parentKey ? `${numbers.get(parentKey)}.${n}` : String(n);
    numbers.set(row.id, number);
    const item = row.type === 'item';
    const num = (v: number | string | null | undefined) => {
      const scaled = item ? toScaled(v ?? null, QUANTITY_PLACES) : null;
      return scaled === null ? null : Number(scaled) / 10 ** QUANTITY_PLACES;
    };
    const total = item ? lineTotalCents(row.quantity, row.rate) : null;
    out.push([
      item ? 'Item' : 'Section',
      number,
      row.description,
      num(row.quantity),
      item ? (row.unitOfMeasure ?? null) : null,
      ...(requireRate ? [num(row.rate), total === null ? null : Number(total) / 100] : []),
      ...(enableBudgetCodes ? [item ? (row.budgetCode ?? null) : null] : []),
    ]);
  }
  return out;
}

const ALIASES: Record<string, string[]> = {
  type: ['type', 'row type', 'row_type', 'rowtype', 'category'],
  itemNumber: ['item number', 'item_number', 'itemnumber', 'item no', 'item no.', 'item', 'number', 'no', 'no.', '#'],
  description: ['description', 'desc', 'title', 'name', 'item description'],
  quantity: ['quantity', 'qty', 'amount', 'qty.'],
  unitOfMeasure: ['unit of measure', 'unit_of_measure', 'unitofmeasure', 'unit', 'uom', 'units'],
  rate: ['rate', 'unit rate', 'unit_rate', 'unitrate', 'price', 'unit price', 'unit_price'],
  budgetCode: ['budget code', 'budget_code', 'budgetcode', 'cost code', 'cost_code', 'costcode', 'code'],
};

/** Cell text as a number: "$", "," and spaces dropped, then anything but digits, "." and "-"; null when nothing is left or "-". */
export function parseCellNumber(text: string): string | null {
  const cleaned = text.replace(/[$,\s]/g, '').replace(/[^0-9.-]/g, '');
  if (!cleaned || cleaned === '-') return null;
  return cleaned;
}

/** Splits CSV text into rows: blank lines dropped, commas inside double quotes kept, "" for one quote. */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  for (const line of text.split(/\r?\n/)) {
    if (!line.trim()) continue;
    const cells: string[] = [];
    let cell = '';
    let quoted = false;
    for (let i = 0; i < line.length; i++) {
      const c = line[i];
      if (c === '"') {
        if (quoted && line[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = !quoted;
      } else if (c === ',' && !quoted) {
        cells.push(cell);
        cell = '';
      } else cell += c;
    }
    cells.push(cell);
    rows.push(cells);
  }
  return rows;
}

export interface ImportResult {
  rows: ScheduleRow[];
  errors: string[];
  warnings: string[];
}

/**
 * A sheet (header first, cells as text) as schedule rows. Rows without a description are errors and
 * left out; each row's faults name the sheet row (header = row 1). `fromCsv` drops double quotes left in
 * cells.
 */
export function importTable(table: string[][], newId: () => string, { fromCsv = false } = {}): ImportResult {
  const errors: string[] = [];
  const warnings: string[] = [];
  if (table.length < 2) return { rows: [], errors: ['File must contain at least one data row'], warnings };
  const headers = table[0].map((h) => String(h ?? '').trim().toLowerCase());
  const column: Record<string, number> = {};
  for (const [field, aliases] of Object.entries(ALIASES)) {
    for (const alias of aliases) {
      const at = headers.indexOf(alias);
      if (at >= 0) {
        column[field] = at;
        break;
      }
    }
  }
  if (column.description === undefined) {
    return { rows: [], errors: [`File must contain a "Description" column. Found headers: ${headers.filter(Boolean).join(', ')}`], warnings };
  }
  // Stray double quotes of hand-made CSV files are dropped; a workbook's cells are taken as they are.
  const cell = (row: string[], field: string) => {
    const text = column[field] === undefined ? '' : String(row[column[field]] ?? '');
    return (fromCsv ? text.replace(/"/g, '') : text).trim();
  };
  const rows: ScheduleRow[] = [];
  const sectionsByNumber = new Map<string, ScheduleRow>();
  let lastSection: ScheduleRow | null = null;
  const nextOrder = new Map<string, number>();
  table.slice(1).forEach((raw, index) => {
    const n = index + 2;
    if (raw.every((c) => String(c ?? '').trim() === '')) return;
    const description = cell(raw, 'description');
    if (!description) {
      errors.push(`Row ${n}: Description is required`);
      return;
    }
    const itemNumber = cell(raw, 'itemNumber') || String(rows.length + 1);
    const quantityText = parseCellNumber(cell(raw, 'quantity'));
    const rateText = parseCellNumber(cell(raw, 'rate'));
    for (const [name, text] of [['Quantity', quantityText], ['Rate', rateText]] as const) {
      if (text !== null && toScaled(text, QUANTITY_PLACES) === null) errors.push(`Row ${n}: ${name} "${text}" is not a number with at most 4 decimal places`);
    }
    const typeText = cell(raw, 'type').toLowerCase();
    let type: 'section' | 'item';
    if (typeText === 'section' || typeText === 's') type = 'section';
    else if (typeText === 'item' || typeText === 'i') type = 'item';
    else {
      if (typeText && column.type !== undefined) warnings.push(`Row ${n}: Unrecognised type "${cell(raw, 'type')}", auto-detecting from data`);
      type = quantityText !== null || rateText !== null ? 'item' : 'section';
    }
    const prefix = itemNumber.includes('.') ? itemNumber.slice(0, itemNumber.lastIndexOf('.')) : null;
    let parent: ScheduleRow | null = prefix ? (sectionsByNumber.get(prefix) ?? null) : null;
    if (prefix && !parent && type === 'item' && lastSection) {
      warnings.push(`Row ${n}: No parent section found for "${itemNumber}", assigned to nearest section`);
      parent = lastSection;
    }
    const key = parent?.id ?? '';
    const order = nextOrder.get(key) ?? 0;
    nextOrder.set(key, order + 1);
    const base = { id: newId(), type, parentId: parent?.id ?? null, itemNumber, level: parent ? parent.level + 1 : 0, order, description };
    let row: ScheduleRow;
    if (type === 'section') {
      row = { ...base, quantity: null, unitOfMeasure: null, rate: null, totalValue: null, budgetCode: null };
      sectionsByNumber.set(itemNumber, row);
      lastSection = row;
    } else {
      const total = lineTotalCents(quantityText, rateText);
      row = { ...base, quantity: quantityText, unitOfMeasure: cell(raw, 'unitOfMeasure') || null, rate: rateText,
        totalValue: total === null ? null : centsText(total), budgetCode: cell(raw, 'budgetCode') || null, taxRateId: null };
    }
    rows.push(row);
  });
  return { rows, errors, warnings };
}

/**
 * The schedule after an import: "replace" keeps the locked rows and replaces the rest; "append"
 * shifts every imported sort key past the largest existing one.
 */
export function applyImport(existing: ScheduleRow[], imported: ScheduleRow[], mode: 'replace' | 'append', locked: Set<string>): ScheduleRow[] {
  if (mode === 'replace') return [...existing.filter((r) => locked.has(r.id)), ...imported];
  if (!existing.length) return imported;
  const shift = Math.max(...existing.map((r) => r.order)) + 1;
  return [...existing, ...imported.map((r) => ({ ...r, order: r.order + shift }))];
}
