/**
 * The register table every register page uses.
 *
 *   <DataTable
 *     rows={data.permits}
 *     columns={[
 *       { id: 'number', header: 'Number' },
 *       { id: 'status', header: 'Status', groupable: true, cell: statusBadge,
 *         meta: { type: 'option', options: statuses } },
 *       { id: 'amount', header: 'Amount', meta: { type: 'number' }, footer: 'sum', format: money },
 *       { id: 'dateModified', header: 'Modified', meta: { type: 'date' } },
 *       { id: 'actions', sortable: false, filterable: false, hideable: false, cell: rowMenu },
 *     ]}
 *     searchColumn="title"
 *     tableKey="permits" organisationId={org.id} projectId={project.id}
 *     exportFileName="permits" exportTitle="Permits" showFooter
 *     bulkActions={bulk}  onSelectionChange={(records) => ...}
 *   />
 *
 * Cells render `cell` (a snippet given `{ row, value }`), else `format(value)`, else the value as text.
 * Search, filters and paging live in the address (`search`, `filter_{id}`, `page`, `size`); saved views
 * need `tableKey`. A column whose value is only a sort key names what exports write (`exportValue`);
 * `hint` is its header's explanation.
 *
 * A long grouped list (a cost report) is one page in a scrolling box with `rowHeight` (and
 * `groupRowHeight`): only the rows in view are drawn, so expanding a group draws only what appears.
 * `ungroupEmpty` leaves rows without a value for a grouping column beside that level's groups.
 */
export { default as DataTable } from './DataTable.svelte';
export { DataTableEngine, columnLabel, exportHeading } from './engine.svelte';
export type { ColumnFilter, ColumnMeta, DataTableColumn, FilterValue, FooterAggregation, SavedView, SortingEntry, ViewConfig } from './types';
