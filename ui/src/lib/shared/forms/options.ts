/** The options of a `Select` from a label table, in the table's order: `{ open: 'Open' }` → `[{ value: 'open', label: 'Open' }]`. */
export function labelOptions<K extends string>(labels: Record<K, string>): { value: K; label: string }[] {
  return (Object.entries(labels) as [K, string][]).map(([value, label]) => ({ value, label }));
}
