/** One row of a priced schedule: a section, or an item with its quantity and rate. */
export interface ScheduleRow {
  id: string;
  type: 'section' | 'item';
  parentId: string | null;
  itemNumber: string;
  level: number;
  /** Sort key among siblings; decimal text from the service is turned into a number. */
  order: number;
  description: string;
  /** Decimal to four places, as a number or decimal text; null when not given. */
  quantity?: number | string | null;
  unitOfMeasure?: string | null;
  rate?: number | string | null;
  /** Money to two places, as a number or decimal text; kept equal to quantity × rate. */
  totalValue?: number | string | null;
  budgetCode?: string | null;
  taxRateId?: string | null;
}

/** The rows as they arrive from a service: sort keys as numbers. */
export function normaliseRows<T extends ScheduleRow>(rows: T[]): T[] {
  return rows.map((r) => ({ ...r, order: typeof r.order === 'string' ? Number(r.order) : r.order }));
}
