/*
 * Holds the budget module's SQL statements as constants. Each statement takes positional $n
 * parameters, which callers bind in the listed order. The same number may repeat when one value
 * fills two columns, as with created and updated times. Money columns are in cents, and quantity
 * and rate are stored as _e4 integers. Every roll-up source statement returns a code and a cents
 * column per budget code, which read_rollup relies on. Several statements are scoped by
 * organisation or project in their WHERE clause, so an id from elsewhere matches no row.
 */
#pragma once
// Every statement of the budget module.
namespace vanoku::budget::sql {

// ---- cost types and cost codes of an organisation
inline constexpr const char* kInsertCostType =
    "INSERT INTO cost_types (id, organisation_id, project_id, code, name, description, created_at, updated_at) "
    "VALUES ($1, $2, NULL, $3, $4, $5, $6, $6)";
// Scoped by organisation ($6), so an id from another organisation updates nothing. created_at is
// left as it was.
inline constexpr const char* kUpdateCostType =
    "UPDATE cost_types SET code = $1, name = $2, description = $3, updated_at = $4 WHERE id = $5 AND organisation_id = $6";
// Only deletes within the given organisation ($2).
inline constexpr const char* kDeleteCostType = "DELETE FROM cost_types WHERE id = $1 AND organisation_id = $2";
// Returns no row when the id belongs to another organisation.
inline constexpr const char* kCostTypeById =
    "SELECT id, organisation_id, project_id, code, name, description, created_at, updated_at FROM cost_types "
    "WHERE id = $1 AND organisation_id = $2";
// id breaks ties between equal codes, so the order is stable.
inline constexpr const char* kCostTypes =
    "SELECT id, organisation_id, project_id, code, name, description, created_at, updated_at FROM cost_types "
    "WHERE organisation_id = $1 ORDER BY code, id";
// Another cost type ($3 excepted) of the organisation ($1) with the code ($2).
inline constexpr const char* kCostTypeCodeTaken =
    "SELECT id FROM cost_types WHERE organisation_id = $1 AND code = $2 AND id <> $3";
// Checks budget rows of any project. LIMIT 1 makes it an existence test.
inline constexpr const char* kCostTypeInUse = "SELECT id FROM budgets WHERE cost_type_id = $1 LIMIT 1";

// project_id is always NULL, and $9 fills both timestamps. The caller supplies level ($7) and
// sort_order ($8).
inline constexpr const char* kInsertCostCode =
    "INSERT INTO cost_codes (id, organisation_id, project_id, parent_cost_code_id, code, name, description, level, "
    "sort_order, created_at, updated_at) VALUES ($1, $2, NULL, $3, $4, $5, $6, $7, $8, $9, $9)";
// Can also re-parent the code, with level and sort_order set alongside.
inline constexpr const char* kUpdateCostCode =
    "UPDATE cost_codes SET code = $1, name = $2, description = $3, parent_cost_code_id = $4, level = $5, sort_order = $6, "
    "updated_at = $7 WHERE id = $8 AND organisation_id = $9";
// Changes only the position fields; code, name and description stay as they were.
inline constexpr const char* kMoveCostCode =
    "UPDATE cost_codes SET parent_cost_code_id = $1, level = $2, sort_order = $3, updated_at = $4 "
    "WHERE id = $5 AND organisation_id = $6";
// Scoped by organisation ($2) like the other cost code changes.
inline constexpr const char* kDeleteCostCode = "DELETE FROM cost_codes WHERE id = $1 AND organisation_id = $2";
// Returns no row when the id belongs to another organisation.
inline constexpr const char* kCostCodeById =
    "SELECT id, organisation_id, project_id, parent_cost_code_id, code, name, description, level, sort_order, "
    "created_at, updated_at FROM cost_codes WHERE id = $1 AND organisation_id = $2";
// Tree order comes from sort_order first, then code and id.
inline constexpr const char* kCostCodes =
    "SELECT id, organisation_id, project_id, parent_cost_code_id, code, name, description, level, sort_order, "
    "created_at, updated_at FROM cost_codes WHERE organisation_id = $1 ORDER BY sort_order, code, id";
// $3 is the code's own id, excluded so that keeping a code on update is not a clash.
inline constexpr const char* kCostCodeCodeTaken =
    "SELECT id FROM cost_codes WHERE organisation_id = $1 AND code = $2 AND id <> $3";
// COALESCE gives 0 rather than NULL when the organisation has no codes.
inline constexpr const char* kLargestCostCodeOrder =
    "SELECT COALESCE(MAX(sort_order), 0) AS largest FROM cost_codes WHERE organisation_id = $1";
// A budget row using the cost code ($1) or one of its descendants.
inline constexpr const char* kCostCodeTreeInUse =
    "WITH RECURSIVE tree(id) AS (SELECT id FROM cost_codes WHERE id = $1 "
    "UNION ALL SELECT c.id FROM cost_codes c JOIN tree t ON c.parent_cost_code_id = t.id) "
    "SELECT b.id FROM budgets b WHERE b.cost_code_id IN (SELECT id FROM tree) LIMIT 1";

// ---- switching entries on per project ($1 project, $2 kind, $3 entry)
inline constexpr const char* kSetActive =
    "INSERT INTO budget_catalogue_activations (project_id, kind, entry_id, is_active) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = excluded.is_active";
// The organisation's ($1) entries with whether the project ($2) has them on and uses them.
inline constexpr const char* kCostTypesOfProject =
    "SELECT t.id, t.organisation_id, t.project_id, t.code, t.name, t.description, t.created_at, t.updated_at, "
    "COALESCE(a.is_active, 0) AS is_active, "
    "CASE WHEN EXISTS (SELECT 1 FROM budgets b WHERE b.project_id = $2 AND b.cost_type_id = t.id) THEN 1 ELSE 0 END AS in_use "
    "FROM cost_types t LEFT JOIN budget_catalogue_activations a ON a.entry_id = t.id AND a.kind = 'cost-type' "
    "AND a.project_id = $2 WHERE t.organisation_id = $1 ORDER BY t.code, t.id";
// Here $1 is the organisation and $2 the project, the reverse of kActiveCostCodes. Codes with no
// activation row report is_active 0, and in_use looks only at this project's rows.
inline constexpr const char* kCostCodesOfProject =
    "SELECT c.id, c.organisation_id, c.project_id, c.parent_cost_code_id, c.code, c.name, c.description, c.level, "
    "c.sort_order, c.created_at, c.updated_at, COALESCE(a.is_active, 0) AS is_active, "
    "CASE WHEN EXISTS (SELECT 1 FROM budgets b WHERE b.project_id = $2 AND b.cost_code_id = c.id) THEN 1 ELSE 0 END AS in_use "
    "FROM cost_codes c LEFT JOIN budget_catalogue_activations a ON a.entry_id = c.id AND a.kind = 'cost-code' "
    "AND a.project_id = $2 WHERE c.organisation_id = $1 ORDER BY c.sort_order, c.code, c.id";
// Binds $1 as the project and $2 as the cost type. LIMIT 1 makes it an existence test.
inline constexpr const char* kCostTypeUsedInProject =
    "SELECT id FROM budgets WHERE project_id = $1 AND cost_type_id = $2 LIMIT 1";
// Binds $1 as the project and $2 as the cost code, with the same existence test.
inline constexpr const char* kCostCodeUsedInProject =
    "SELECT id FROM budgets WHERE project_id = $1 AND cost_code_id = $2 LIMIT 1";
// The project's ($1) switched-on entries of the organisation ($2).
inline constexpr const char* kActiveCostTypes =
    "SELECT t.id, t.code, t.name FROM cost_types t JOIN budget_catalogue_activations a ON a.entry_id = t.id "
    "AND a.kind = 'cost-type' AND a.project_id = $1 AND a.is_active = 1 WHERE t.organisation_id = $2 ORDER BY t.code, t.id";
// The inner join drops codes with no activation row or with is_active 0. The parent id lets the
// caller rebuild the tree.
inline constexpr const char* kActiveCostCodes =
    "SELECT c.id, c.code, c.name, c.parent_cost_code_id FROM cost_codes c JOIN budget_catalogue_activations a "
    "ON a.entry_id = c.id AND a.kind = 'cost-code' AND a.project_id = $1 AND a.is_active = 1 "
    "WHERE c.organisation_id = $2 ORDER BY c.sort_order, c.code, c.id";
// Every cost code's code and name (group titles), switched on or not.
inline constexpr const char* kCostCodeNames =
    "SELECT code, name FROM cost_codes WHERE organisation_id = $1 ORDER BY sort_order, code, id";
// Switches on only cost types. The upsert also turns back on entries that were switched off
// before.
inline constexpr const char* kActivateAll =
    "INSERT INTO budget_catalogue_activations (project_id, kind, entry_id, is_active) "
    "SELECT $1, 'cost-type', id, 1 FROM cost_types WHERE organisation_id = $2 "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = 1";
// The cost code counterpart: every code of the organisation ($2) is set active for the project
// ($1).
inline constexpr const char* kActivateAllCodes =
    "INSERT INTO budget_catalogue_activations (project_id, kind, entry_id, is_active) "
    "SELECT $1, 'cost-code', id, 1 FROM cost_codes WHERE organisation_id = $2 "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = 1";

// ---- budget rows ($1 = the project unless said otherwise)
inline constexpr const char* kBudgetRows =
    "SELECT id, budget_code, description, currency, is_forecast_auto FROM budgets WHERE project_id = $1 "
    "ORDER BY budget_code, id";
// The project check ($2) lets callers such as notes and store_totals reject ids from other
// projects.
inline constexpr const char* kBudgetInProject =
    "SELECT id, project_id, organisation_id, budget_code, description, currency, cost_code_id, cost_type_id, "
    "is_forecast_auto FROM budgets WHERE id = $1 AND project_id = $2";
// Binds $1 as the project and $2 as the budget code.
inline constexpr const char* kBudgetByCode =
    "SELECT id, budget_code, description, currency, is_forecast_auto FROM budgets WHERE project_id = $1 AND budget_code = $2";
// New rows always start with an automatic forecast. $9 is both creator and updater, and $10 both
// timestamps.
inline constexpr const char* kInsertBudget =
    "INSERT INTO budgets (id, organisation_id, project_id, budget_code, cost_code_id, cost_type_id, description, currency, "
    "is_forecast_auto, created_by_user_id, updated_by_user_id, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, $9, $9, $10, $10)";
// Scoped to the project ($8); the currency and forecast setting are untouched.
inline constexpr const char* kUpdateBudgetMeta =
    "UPDATE budgets SET budget_code = $1, cost_code_id = $2, cost_type_id = $3, description = $4, updated_by_user_id = $5, "
    "updated_at = $6 WHERE id = $7 AND project_id = $8";
// Matches by id alone, unlike kUpdateBudgetMeta.
inline constexpr const char* kUpdateBudgetDescription =
    "UPDATE budgets SET description = $1, updated_by_user_id = $2, updated_at = $3 WHERE id = $4";
// $1 is the new forecast setting; the stored totals are not recomputed here.
inline constexpr const char* kSetForecastAuto =
    "UPDATE budgets SET is_forecast_auto = $1, updated_by_user_id = $2, updated_at = $3 WHERE id = $4";
// Updates only the audit fields.
inline constexpr const char* kTouchBudget = "UPDATE budgets SET updated_by_user_id = $1, updated_at = $2 WHERE id = $3";
// The placeholder order is the one store_totals binds: forecast ($7) before direct ($8), then
// final ($9), gain/loss ($10) and the id ($11).
inline constexpr const char* kStoreTotals =
    "UPDATE budgets SET original_cents = $1, modifications_cents = $2, approved_hcvs_cents = $3, committed_cents = $4, "
    "actual_cents = $5, pending_cents = $6, forecast_cents = $7, direct_cents = $8, forecast_final_cents = $9, "
    "gain_loss_cents = $10 WHERE id = $11";
// Deletes by id alone, with no project check in the statement.
inline constexpr const char* kDeleteBudget = "DELETE FROM budgets WHERE id = $1";
// Any transfer entry on the row counts; LIMIT 1 makes it an existence test.
inline constexpr const char* kBudgetHasTransfers = "SELECT modification_id FROM budget_modification_entries WHERE budget_id = $1 LIMIT 1";

// $2 is the line type, so original and forecast items are cleared separately.
inline constexpr const char* kDeleteLineItems = "DELETE FROM budget_line_items WHERE budget_id = $1 AND line_type = $2";
// linked_schedule_item_id is always NULL and is_auto_generated always 0. $10 is sort_order, $11
// the user and $12 the time.
inline constexpr const char* kInsertLineItem =
    "INSERT INTO budget_line_items (id, budget_id, line_type, description, quantity_e4, unit, rate_e4, total_cents, "
    "linked_contract_id, linked_schedule_item_id, is_auto_generated, sort_order, created_by_user_id, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, NULL, 0, $10, $11, $12)";
// A line item id used by another budget row.
inline constexpr const char* kLineItemElsewhere = "SELECT budget_id FROM budget_line_items WHERE id = $1 AND budget_id <> $2";
// The order keeps each row's items in sort_order, which RowsWriter preserves when it appends them
// to its lists.
inline constexpr const char* kLineItems =
    "SELECT li.id, li.budget_id, li.line_type, li.description, li.quantity_e4, li.unit, li.rate_e4, li.total_cents, "
    "li.linked_contract_id FROM budget_line_items li JOIN budgets b ON b.id = li.budget_id WHERE b.project_id = $1 "
    "ORDER BY li.budget_id, li.line_type, li.sort_order, li.id";
// Selects every contract of the project, whatever its classification.
inline constexpr const char* kProjectContractIds = "SELECT id FROM contracts WHERE project_id = $1";

// ---- sources of the roll-up: one query each, per budget code of the project
inline constexpr const char* kOriginalTotals =
    "SELECT b.budget_code AS code, CAST(SUM(li.total_cents) AS BIGINT) AS cents FROM budget_line_items li "
    "JOIN budgets b ON b.id = li.budget_id WHERE b.project_id = $1 AND li.line_type = 'original' GROUP BY b.budget_code";
// Credit entries add and all others subtract. A transfer of 500 from B to A gives B's debit -500
// and A's credit +500.
inline constexpr const char* kTransferTotals =
    "SELECT b.budget_code AS code, CAST(SUM(CASE WHEN e.direction = 'credit' THEN e.amount_cents ELSE -e.amount_cents END) "
    "AS BIGINT) AS cents FROM budget_modification_entries e JOIN budgets b ON b.id = e.budget_id WHERE b.project_id = $1 "
    "GROUP BY b.budget_code";
// Same shape as kOriginalTotals but for forecast items; read_rollup adds it into forecast_items.
inline constexpr const char* kForecastItemTotals =
    "SELECT b.budget_code AS code, CAST(SUM(li.total_cents) AS BIGINT) AS cents FROM budget_line_items li "
    "JOIN budgets b ON b.id = li.budget_id WHERE b.project_id = $1 AND li.line_type = 'forecast' GROUP BY b.budget_code";
// What cost contracts commit to each code: their schedule items carrying the code, per contract.
inline constexpr const char* kCommittedByContract =
    "SELECT i.budget_code AS code, c.id AS contract_id, c.title, c.contract_number, c.contract_execution_date, "
    "s.name AS status_name, CAST(SUM(i.total_cents) AS BIGINT) AS cents FROM contract_schedule_items i "
    "JOIN contracts c ON c.id = i.contract_id JOIN contract_statuses s ON s.id = c.contract_status_id "
    "WHERE c.project_id = $1 AND c.contract_classification = 'cost' AND i.type = 'item' AND i.budget_code IS NOT NULL "
    "AND i.total_cents IS NOT NULL GROUP BY i.budget_code, c.id, c.title, c.contract_number, c.contract_execution_date, s.name "
    "ORDER BY c.contract_number, c.id";

// Both entries of each transfer of the project, oldest first.
inline constexpr const char* kModificationHistory =
    "SELECT m.id, m.transfer_date, m.transfer_reference, m.note, m.created_at, d.amount_cents, "
    "src.id AS source_id, src.budget_code AS from_code, dst.id AS destination_id, dst.budget_code AS to_code "
    "FROM budget_modifications m JOIN budget_modification_entries d ON d.modification_id = m.id AND d.direction = 'debit' "
    "JOIN budgets src ON src.id = d.budget_id JOIN budget_modification_entries c ON c.modification_id = m.id "
    "AND c.direction = 'credit' JOIN budgets dst ON dst.id = c.budget_id WHERE m.project_id = $1 "
    "ORDER BY m.transfer_date, m.created_at, m.id";
// $5 is the transfer date and $8 the creation time; the two are stored separately.
inline constexpr const char* kInsertModification =
    "INSERT INTO budget_modifications (id, organisation_id, project_id, transfer_reference, transfer_date, note, "
    "created_by_user_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// kTransferTotals and kModificationHistory read direction as 'credit' or 'debit'.
inline constexpr const char* kInsertModificationEntry =
    "INSERT INTO budget_modification_entries (modification_id, budget_id, direction, amount_cents) VALUES ($1, $2, $3, $4)";

// ---- notes, events and the lock
inline constexpr const char* kLatestNotes =
    "SELECT n.budget_id, n.note FROM budget_notes n JOIN budgets b ON b.id = n.budget_id WHERE b.project_id = $1 "
    "ORDER BY n.budget_id, n.created_at, n.id";
// Newest first, the reverse of kLatestNotes. The LEFT JOIN keeps notes whose user row is missing,
// with null name fields.
inline constexpr const char* kNotes =
    "SELECT n.id, n.note, n.created_at, n.updated_at, u.email, u.first_name, u.last_name FROM budget_notes n "
    "LEFT JOIN users u ON u.id = n.created_by_user_id WHERE n.budget_id = $1 ORDER BY n.created_at DESC, n.id DESC";
// $5 fills both created_at and updated_at.
inline constexpr const char* kInsertNote =
    "INSERT INTO budget_notes (id, budget_id, note, created_by_user_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5)";
// history_page parses payload as JSON text, and falls back to an empty object if parsing fails.
inline constexpr const char* kInsertEvent =
    "INSERT INTO budget_events (id, budget_id, project_id, event_type, payload, created_by_user_id, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// The LEFT JOIN on budgets gives a null code and description once a row is gone. Newest events
// come first.
inline constexpr const char* kHistory =
    "SELECT e.id, e.event_type, e.payload, e.created_at, b.budget_code, b.description, u.email, u.first_name, u.last_name "
    "FROM budget_events e LEFT JOIN budgets b ON b.id = e.budget_id LEFT JOIN users u ON u.id = e.created_by_user_id "
    "WHERE e.project_id = $1 ORDER BY e.created_at DESC, e.id DESC";
// Only the presence of a row matters to locked().
inline constexpr const char* kLock = "SELECT locked_at, locked_by_user_id FROM budget_locks WHERE project_id = $1";
// DO NOTHING keeps the first lock's time and user when the budget is already locked.
inline constexpr const char* kSetLock =
    "INSERT INTO budget_locks (project_id, locked_at, locked_by_user_id) VALUES ($1, $2, $3) ON CONFLICT (project_id) DO NOTHING";
// Removing the row unlocks the budget.
inline constexpr const char* kClearLock = "DELETE FROM budget_locks WHERE project_id = $1";

// ---- snapshots
inline constexpr const char* kInsertSnapshot =
    "INSERT INTO budget_snapshots (id, organisation_id, project_id, label, description, created_by_user_id, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// Sixteen parameters. The forecast ($12) comes before direct ($13), as in kStoreTotals, and $16
// keeps the forecast setting at snapshot time.
inline constexpr const char* kInsertSnapshotEntry =
    "INSERT INTO budget_snapshot_entries (snapshot_id, budget_id, budget_code, description, currency, original_cents, "
    "modifications_cents, approved_hcvs_cents, committed_cents, actual_cents, pending_cents, forecast_cents, direct_cents, "
    "forecast_final_cents, gain_loss_cents, is_forecast_auto) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
    "$13, $14, $15, $16)";
// entry_count is counted per snapshot by subquery. The LEFT JOIN keeps snapshots whose creator is
// missing.
inline constexpr const char* kSnapshots =
    "SELECT s.id, s.label, s.description, s.created_at, u.email, u.first_name, u.last_name, "
    "(SELECT COUNT(*) FROM budget_snapshot_entries e WHERE e.snapshot_id = s.id) AS entry_count FROM budget_snapshots s "
    "LEFT JOIN users u ON u.id = s.created_by_user_id WHERE s.project_id = $1 ORDER BY s.created_at DESC, s.id DESC";
// The project scope ($2) makes budget_page answer 404 for another project's snapshot.
inline constexpr const char* kSnapshotInProject =
    "SELECT id, label, description, created_at FROM budget_snapshots WHERE id = $1 AND project_id = $2";
// write_snapshot_rows reads these columns by name and writes entries in budget code order.
inline constexpr const char* kSnapshotEntries =
    "SELECT budget_id, budget_code, description, currency, original_cents, modifications_cents, approved_hcvs_cents, "
    "committed_cents, actual_cents, pending_cents, forecast_cents, direct_cents, is_forecast_auto "
    "FROM budget_snapshot_entries WHERE snapshot_id = $1 ORDER BY budget_code, budget_id";
// Scoped to the project ($2), so an id from another project deletes nothing.
inline constexpr const char* kDeleteSnapshot = "DELETE FROM budget_snapshots WHERE id = $1 AND project_id = $2";

}  // namespace vanoku::budget::sql
