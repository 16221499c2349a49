/*
 * Holds the SQL text of the contracts module as compile-time string constants, grouped by area:
 * organisation catalogues with per-project switches, contract numbering and records, the schedule
 * of values and its revisions, contacts, compliance requirements and documents, retention
 * defaults, settings, the execution approval queue and partner access policies. Every statement
 * uses positional parameters $1, $2 and so on, and callers must bind them in the order each
 * statement lists, which differs from statement to statement. Some statements bind one parameter
 * to two columns, such as one timestamp for created_at and updated_at. The per-project switches of
 * all four catalogue kinds share one activation table keyed by project, a kind string and the
 * entry id, so the kind literals must match across the listing, lookup, set and activate-all
 * statements.
 */
#pragma once
// Every statement of the contracts module.
namespace vanoku::contracts::sql {

// ---- catalogues of an organisation: contract types, statuses and tax rates
inline constexpr const char* kInsertType =
    "INSERT INTO contract_types (id, organisation_id, name, description, prefix, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $6)";
// The new values come first and the keys last ($5 id, $6 organisation), so an id of another
// organisation updates no row; created_at is left as kInsertType set it, where $6 filled both
// timestamps.
inline constexpr const char* kUpdateType =
    "UPDATE contract_types SET name = $1, description = $2, prefix = $3, updated_at = $4 WHERE id = $5 AND organisation_id = $6";
// Scoped to the organisation like the update, so a foreign id deletes nothing.
inline constexpr const char* kDeleteType = "DELETE FROM contract_types WHERE id = $1 AND organisation_id = $2";
// Matches on the type id alone, across every project and organisation; LIMIT 1 because one
// referencing contract is enough to count the type as in use.
inline constexpr const char* kTypeInUse = "SELECT id FROM contracts WHERE contract_type_id = $1 LIMIT 1";

// is_system_status is written as the literal 0, so no status created through this statement is a
// system status; $6 fills both timestamps.
inline constexpr const char* kInsertStatus =
    "INSERT INTO contract_statuses (id, organisation_id, name, description, style, is_system_status, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, 0, $6, $6)";
// Leaves is_system_status untouched, so editing a status never changes whether it is a system
// status.
inline constexpr const char* kUpdateStatus =
    "UPDATE contract_statuses SET name = $1, description = $2, style = $3, updated_at = $4 WHERE id = $5 AND organisation_id = $6";
// Same key order as kDeleteType: $1 the entry, $2 its organisation.
inline constexpr const char* kDeleteStatus = "DELETE FROM contract_statuses WHERE id = $1 AND organisation_id = $2";
// Like kTypeInUse, this checks every contract, whatever its project, by the status id alone.
inline constexpr const char* kStatusInUse = "SELECT id FROM contracts WHERE contract_status_id = $1 LIMIT 1";

// Unlike the type and status inserts, is_default comes from a parameter ($6), and $8 fills both
// timestamps.
inline constexpr const char* kInsertTaxRate =
    "INSERT INTO tax_rates (id, organisation_id, code, name, rate_hundredths, is_default, description, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)";
// is_default can be set to 1 here, so the default is kept unique only when kClearDefaultTaxRate is
// also run for the same rate.
inline constexpr const char* kUpdateTaxRate =
    "UPDATE tax_rates SET code = $1, name = $2, rate_hundredths = $3, is_default = $4, description = $5, updated_at = $6 "
    "WHERE id = $7 AND organisation_id = $8";
// Sets is_default to 0 on every other rate of the organisation and skips rate $2. Run after rate
// $2 is marked default, this leaves it the organisation's only default. With no rate marked, it
// still clears all the others.
inline constexpr const char* kClearDefaultTaxRate = "UPDATE tax_rates SET is_default = 0 WHERE organisation_id = $1 AND id <> $2";
inline constexpr const char* kDeleteTaxRate = "DELETE FROM tax_rates WHERE id = $1 AND organisation_id = $2";
// A tax rate counts as in use through schedule items, not contracts, because the rate is chosen
// per item.
inline constexpr const char* kTaxRateInUse = "SELECT id FROM contract_schedule_items WHERE tax_rate_id = $1 LIMIT 1";

// Each catalogue with whether the project ($2) has switched the entry on; $1 = the organisation.
inline constexpr const char* kTypesWithActivation =
    "SELECT t.id, t.organisation_id, t.name, t.description, t.prefix, t.created_at, t.updated_at, "
    "COALESCE(a.is_active, 0) AS is_active FROM contract_types t "
    "LEFT JOIN contract_catalogue_activations a ON a.entry_id = t.id AND a.kind = 'contract-types' AND a.project_id = $2 "
    "WHERE t.organisation_id = $1 ORDER BY t.name, t.id";
// The kind and project filters sit in the LEFT JOIN's ON clause, not in WHERE, so entries with no
// activation row still appear, and COALESCE reports them as 0 (off). Moving those filters into
// WHERE would drop every entry the project never switched.
inline constexpr const char* kStatusesWithActivation =
    "SELECT s.id, s.organisation_id, s.name, s.description, s.style, s.is_system_status, s.created_at, s.updated_at, "
    "COALESCE(a.is_active, 0) AS is_active FROM contract_statuses s "
    "LEFT JOIN contract_catalogue_activations a ON a.entry_id = s.id AND a.kind = 'contract-statuses' AND a.project_id = $2 "
    "WHERE s.organisation_id = $1 ORDER BY s.name, s.id";
// Same shape as the type and status listings, but ordered by code rather than name, with id as the
// tie break.
inline constexpr const char* kTaxRatesWithActivation =
    "SELECT r.id, r.organisation_id, r.code, r.name, r.rate_hundredths, r.is_default, r.description, r.created_at, r.updated_at, "
    "COALESCE(a.is_active, 0) AS is_active FROM tax_rates r "
    "LEFT JOIN contract_catalogue_activations a ON a.entry_id = r.id AND a.kind = 'tax-rates' AND a.project_id = $2 "
    "WHERE r.organisation_id = $1 ORDER BY r.code, r.id";

// An entry of the organisation ($2) of the kind's table, by id ($1).
inline constexpr const char* kTypeOfOrganisation = "SELECT id FROM contract_types WHERE id = $1 AND organisation_id = $2";
// An empty result means the status id does not belong to organisation $2.
inline constexpr const char* kStatusOfOrganisation = "SELECT id FROM contract_statuses WHERE id = $1 AND organisation_id = $2";
// Works the same way for tax rates; only the id column is read back, so the row's presence is the
// answer.
inline constexpr const char* kTaxRateOfOrganisation = "SELECT id FROM tax_rates WHERE id = $1 AND organisation_id = $2";
// Takes the id alone, with no organisation filter; the ownership statements above are the ones
// that check the organisation.
inline constexpr const char* kTypeById =
    "SELECT id, organisation_id, name, description, prefix, created_at, updated_at FROM contract_types WHERE id = $1";
// Returns is_system_status along with the editable columns, in the column order
// kStatusesWithActivation uses, without its is_active column.
inline constexpr const char* kStatusById =
    "SELECT id, organisation_id, name, description, style, is_system_status, created_at, updated_at FROM contract_statuses WHERE id = $1";
// rate_hundredths and is_default come back as stored; no per-project switch is joined here.
inline constexpr const char* kTaxRateById =
    "SELECT id, organisation_id, code, name, rate_hundredths, is_default, description, created_at, updated_at FROM tax_rates WHERE id = $1";

// An upsert on (project, kind, entry). Turning an entry off keeps its row with is_active 0, and
// the listings read that the same as having no row. $2 must be one of the kind literals used
// elsewhere: 'contract-types', 'contract-statuses', 'tax-rates' or 'compliance-types'.
inline constexpr const char* kSetActive =
    "INSERT INTO contract_catalogue_activations (project_id, kind, entry_id, is_active) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = excluded.is_active";
// The project's switched-on entry of a kind ($1 = the id, $2 = the project, $3 = the organisation).
inline constexpr const char* kActiveType =
    "SELECT t.id, t.prefix FROM contract_types t JOIN contract_catalogue_activations a ON a.entry_id = t.id "
    "AND a.kind = 'contract-types' AND a.project_id = $2 AND a.is_active = 1 WHERE t.id = $1 AND t.organisation_id = $3";
// The inner JOIN with is_active = 1 returns a row only when status $1 belongs to organisation $3
// and is switched on in project $2. An off or never-switched status gives an empty result.
inline constexpr const char* kActiveStatus =
    "SELECT s.id FROM contract_statuses s JOIN contract_catalogue_activations a ON a.entry_id = s.id "
    "AND a.kind = 'contract-statuses' AND a.project_id = $2 AND a.is_active = 1 WHERE s.id = $1 AND s.organisation_id = $3";
// Parameters are in a different order from the single-entry checks ($1 the project, $2 the
// organisation). It returns the ids of every tax rate that is switched on, so one query can check
// many rates.
inline constexpr const char* kActiveTaxRateIds =
    "SELECT r.id FROM tax_rates r JOIN contract_catalogue_activations a ON a.entry_id = r.id "
    "AND a.kind = 'tax-rates' AND a.project_id = $1 AND a.is_active = 1 WHERE r.organisation_id = $2";

// ---- contracts
// The counter row is raised inside the caller's transaction (see next_contract_number).
inline constexpr const char* kStartCounter =
    "INSERT INTO contract_counters (project_id, contract_type_id, last_number) VALUES ($1, $2, 0) "
    "ON CONFLICT (project_id, contract_type_id) DO NOTHING";
// Runs after kStartCounter, which creates the row at 0 or does nothing if it exists. The first
// contract of a type in a project therefore gets 1, the next 2. The UPDATE locks the counter row
// until the transaction ends, so concurrent callers in their own transactions wait and each
// receive a different number.
inline constexpr const char* kRaiseCounter =
    "UPDATE contract_counters SET last_number = last_number + 1 WHERE project_id = $1 AND contract_type_id = $2 "
    "RETURNING last_number";
// Numbers are unique per project, not per type. Because kUpdateContractDetails can also set
// contract_number directly, a value from the counter can already be taken, and this query detects
// that.
inline constexpr const char* kNumberTaken = "SELECT id FROM contracts WHERE project_id = $1 AND contract_number = $2";
// The host organisation ($2) or a partner organisation of the project ($1).
inline constexpr const char* kProjectOrganisation =
    "SELECT o.id, o.name FROM organisations o WHERE o.id = $3 AND (o.id = $2 OR o.id IN "
    "(SELECT organisation_id FROM project_organisations WHERE project_id = $1))";
// Like kProjectOrganisation without the $3 candidate. Because it selects rows of organisations,
// the host appears once even when it is also listed as a partner of the project.
inline constexpr const char* kProjectOrganisations =
    "SELECT o.id, o.name FROM organisations o WHERE o.id = $2 OR o.id IN "
    "(SELECT organisation_id FROM project_organisations WHERE project_id = $1) ORDER BY o.name, o.id";
// Lists 38 columns with 36 parameters: $35 fills both created_by_user_id and
// last_modified_by_user_id, and $36 fills both timestamps. The three workflow template ids are not
// among the columns, so they keep the table defaults until kSetClaimTemplate and its sibling
// statements set them.
inline constexpr const char* kInsertContract =
    "INSERT INTO contracts (id, organisation_id, project_id, contract_number, title, description, contract_type_id, "
    "contract_status_id, contracted_organisation_id, start_date, contract_execution_date, estimated_completion_date, "
    "actual_completion_date, total_contract_value_cents, contract_currency, retention_basis, retention_max_value, "
    "retention_initial_rate, retention_variation_basis, retention_variation_max_value, retention_variation_initial_rate, "
    "retention_release_min_approval, retention_release_initial_amount, warranty_period_months, payment_terms, "
    "payment_terms_days, claim_starting_number, notes, contract_classification, progress_claim_frequency, is_private, "
    "email_notifications_enabled, cross_organisation_access_enabled, allow_claiming_unapproved_variations, "
    "created_by_user_id, last_modified_by_user_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
    "$10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, $27, $28, $29, $30, $31, $32, "
    "$33, $34, $35, $35, $36, $36)";

// The project's contracts ($1) seen by an organisation ($2): the host sees all; a contracted
// organisation sees its own contracts when cross-organisation access is on ($3 = is host).
inline constexpr const char* kRegister =
    "SELECT c.*, t.name AS type_name, t.prefix AS type_prefix, s.name AS status_name, s.style AS status_style, "
    "o.name AS contracted_organisation_name, u.email AS creator_email, u.first_name AS creator_first_name, "
    "u.last_name AS creator_last_name FROM contracts c JOIN contract_types t ON t.id = c.contract_type_id "
    "JOIN contract_statuses s ON s.id = c.contract_status_id JOIN organisations o ON o.id = c.contracted_organisation_id "
    "LEFT JOIN users u ON u.id = c.created_by_user_id WHERE c.project_id = $1 AND ($3 = 1 OR "
    "(c.contracted_organisation_id = $2 AND c.cross_organisation_access_enabled = 1)) ORDER BY c.contract_number, c.id";
// One contract ($1) of the project ($2), in the shape kit::load_in_project expects.
inline constexpr const char* kContractInProject =
    "SELECT c.*, t.name AS type_name, t.prefix AS type_prefix, s.name AS status_name, s.style AS status_style, "
    "o.name AS contracted_organisation_name, u.email AS creator_email, u.first_name AS creator_first_name, "
    "u.last_name AS creator_last_name FROM contracts c JOIN contract_types t ON t.id = c.contract_type_id "
    "JOIN contract_statuses s ON s.id = c.contract_status_id JOIN organisations o ON o.id = c.contracted_organisation_id "
    "LEFT JOIN users u ON u.id = c.created_by_user_id WHERE c.id = $1 AND c.project_id = $2";
// Deletes by the contract id alone, with no project or organisation filter.
inline constexpr const char* kDeleteContract = "DELETE FROM contracts WHERE id = $1";
// The total is an integer count of cents, and each change records the user and time, as the other
// contract setters do.
inline constexpr const char* kSetContractTotal =
    "UPDATE contracts SET total_contract_value_cents = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";

// ---- schedule of values
inline constexpr const char* kScheduleItems =
    "SELECT id, contract_id, type, parent_id, item_number, level, description, budget_code, quantity_e4, rate_e4, "
    "unit_of_measure, total_cents, tax_rate_id, sort_order, created_at, updated_at FROM contract_schedule_items "
    "WHERE contract_id = $1 ORDER BY level, sort_order, id";
// kClearSchedule deletes every item of the contract, and kInsertScheduleItem takes created_at as a
// parameter. Reading these pairs first is therefore the only way to keep each item's original
// creation time when the schedule is rewritten.
inline constexpr const char* kScheduleCreatedAt = "SELECT id, created_at FROM contract_schedule_items WHERE contract_id = $1";
// Removes all items of the contract, so a schedule is replaced as a whole rather than item by
// item.
inline constexpr const char* kClearSchedule = "DELETE FROM contract_schedule_items WHERE contract_id = $1";
// total_cents is supplied by the caller, not computed from quantity and rate in SQL.
// kScheduleItems reads items back ordered by level, then sort_order, then id, so every item of one
// level comes before any item of the next.
inline constexpr const char* kInsertScheduleItem =
    "INSERT INTO contract_schedule_items (id, contract_id, type, parent_id, item_number, level, description, budget_code, "
    "quantity_e4, rate_e4, unit_of_measure, total_cents, tax_rate_id, sort_order, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)";
// Each event carries its contract, project and organisation. payload is stored exactly as bound.
inline constexpr const char* kInsertEvent =
    "INSERT INTO contract_events (id, contract_id, project_id, organisation_id, event_type, payload, created_by_user_id, "
    "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// Newest first, with the id breaking ties between equal timestamps. The LEFT JOIN keeps events
// whose creator has no user row, returning null name and email columns.
inline constexpr const char* kEvents =
    "SELECT e.id, e.event_type, e.payload, e.created_at, u.email, u.first_name, u.last_name FROM contract_events e "
    "LEFT JOIN users u ON u.id = e.created_by_user_id WHERE e.contract_id = $1 ORDER BY e.created_at DESC, e.id DESC";

}  // namespace vanoku::contracts::sql

namespace vanoku::contracts::sql {
// Switches every catalogue entry of the organisation ($2) on in the project ($1).
inline constexpr const char* kActivateAllTypes =
    "INSERT INTO contract_catalogue_activations (project_id, kind, entry_id, is_active) "
    "SELECT $1, 'contract-types', id, 1 FROM contract_types WHERE organisation_id = $2 "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = 1";
// Entries switched off earlier are turned back on by the DO UPDATE. Entries of other organisations
// are untouched because the SELECT filters on $2.
inline constexpr const char* kActivateAllStatuses =
    "INSERT INTO contract_catalogue_activations (project_id, kind, entry_id, is_active) "
    "SELECT $1, 'contract-statuses', id, 1 FROM contract_statuses WHERE organisation_id = $2 "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = 1";
// Applies the same rule to tax rates, under the 'tax-rates' kind.
inline constexpr const char* kActivateAllTaxRates =
    "INSERT INTO contract_catalogue_activations (project_id, kind, entry_id, is_active) "
    "SELECT $1, 'tax-rates', id, 1 FROM tax_rates WHERE organisation_id = $2 "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = 1";
// Matches the name exactly within the organisation; an empty result means no type has that name.
inline constexpr const char* kTypeByName = "SELECT id FROM contract_types WHERE organisation_id = $1 AND name = $2";
// Performs the same exact-name check for statuses of organisation $1.
inline constexpr const char* kStatusByName = "SELECT id FROM contract_statuses WHERE organisation_id = $1 AND name = $2";
// Tax rates are matched by code, not name, the same field kTaxRatesWithActivation sorts by.
inline constexpr const char* kTaxRateByCode = "SELECT id FROM tax_rates WHERE organisation_id = $1 AND code = $2";
// Returns every rate marked default, so an empty result means the organisation has none yet.
inline constexpr const char* kAnyDefaultTaxRate = "SELECT id FROM tax_rates WHERE organisation_id = $1 AND is_default = 1";
}  // namespace vanoku::contracts::sql

namespace vanoku::contracts::sql {
// ---- compliance document types of an organisation, switched on per project
inline constexpr const char* kInsertComplianceType =
    "INSERT INTO compliance_document_types (id, organisation_id, name, description, category, is_required, frequency, "
    "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)";
// Key order matches the other catalogue updates: new values first, then $7 id and $8 organisation.
inline constexpr const char* kUpdateComplianceType =
    "UPDATE compliance_document_types SET name = $1, description = $2, category = $3, is_required = $4, frequency = $5, "
    "updated_at = $6 WHERE id = $7 AND organisation_id = $8";
// A foreign id deletes nothing, as with the other catalogues.
inline constexpr const char* kDeleteComplianceType = "DELETE FROM compliance_document_types WHERE id = $1 AND organisation_id = $2";
// A compliance type counts as in use once any contract requirement references it, in any project.
inline constexpr const char* kComplianceTypeInUse =
    "SELECT id FROM contract_compliance_requirements WHERE compliance_document_type_id = $1 LIMIT 1";
// An empty result means the type does not belong to organisation $2.
inline constexpr const char* kComplianceTypeOfOrganisation =
    "SELECT id FROM compliance_document_types WHERE id = $1 AND organisation_id = $2";
// No organisation filter; the row is read by id alone.
inline constexpr const char* kComplianceTypeById =
    "SELECT id, organisation_id, name, description, category, is_required, frequency, created_at, updated_at "
    "FROM compliance_document_types WHERE id = $1";
// Exact name match within organisation $1.
inline constexpr const char* kComplianceTypeByName =
    "SELECT id FROM compliance_document_types WHERE organisation_id = $1 AND name = $2";
// Uses the kind 'compliance-types', with the filters in the ON clause as in the other listings, so
// never-switched types report is_active 0.
inline constexpr const char* kComplianceTypesWithActivation =
    "SELECT t.id, t.organisation_id, t.name, t.description, t.category, t.is_required, t.frequency, t.created_at, "
    "t.updated_at, COALESCE(a.is_active, 0) AS is_active FROM compliance_document_types t "
    "LEFT JOIN contract_catalogue_activations a ON a.entry_id = t.id AND a.kind = 'compliance-types' AND a.project_id = $2 "
    "WHERE t.organisation_id = $1 ORDER BY t.name, t.id";
// Parameter order follows kActiveType and kActiveStatus: $1 the type, $2 the project, $3 the
// organisation.
inline constexpr const char* kActiveComplianceType =
    "SELECT t.id FROM compliance_document_types t JOIN contract_catalogue_activations a ON a.entry_id = t.id "
    "AND a.kind = 'compliance-types' AND a.project_id = $2 AND a.is_active = 1 WHERE t.id = $1 AND t.organisation_id = $3";
// Turns on every compliance type of organisation $2 in project $1, including ones switched off
// before.
inline constexpr const char* kActivateAllComplianceTypes =
    "INSERT INTO contract_catalogue_activations (project_id, kind, entry_id, is_active) "
    "SELECT $1, 'compliance-types', id, 1 FROM compliance_document_types WHERE organisation_id = $2 "
    "ON CONFLICT (project_id, kind, entry_id) DO UPDATE SET is_active = 1";

// ---- contacts: people of the contracted organisation
// The active members of an organisation ($1), by name.
inline constexpr const char* kOrganisationPeople =
    "SELECT m.id, m.user_id, u.email, u.first_name, u.last_name FROM organisation_members m JOIN users u ON u.id = m.user_id "
    "WHERE m.organisation_id = $1 AND m.status = 'active' ORDER BY u.first_name, u.last_name, u.email, m.id";
// $1 is the membership id (organisation_members.id), not the user id; an inactive or foreign
// membership returns nothing.
inline constexpr const char* kOrganisationPerson =
    "SELECT m.id FROM organisation_members m WHERE m.id = $1 AND m.organisation_id = $2 AND m.status = 'active'";
// organisation_user_id holds a membership id, as the join shows. The inner joins drop any contact
// whose membership or user row no longer exists, but they do not filter on the membership's
// status.
inline constexpr const char* kContacts =
    "SELECT c.id, c.organisation_user_id, c.created_at, u.email, u.first_name, u.last_name FROM contract_contacts c "
    "JOIN organisation_members m ON m.id = c.organisation_user_id JOIN users u ON u.id = m.user_id "
    "WHERE c.contract_id = $1 ORDER BY u.first_name, u.last_name, u.email, c.id";
// Adding the same membership to a contract twice is a no-op rather than an error, because of the
// unique (contract, membership) pair.
inline constexpr const char* kInsertContact =
    "INSERT INTO contract_contacts (id, contract_id, organisation_user_id, created_at) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (contract_id, organisation_user_id) DO NOTHING";
// Confirms that contact $1 belongs to contract $2 before it is acted on by id.
inline constexpr const char* kContactOfContract = "SELECT id FROM contract_contacts WHERE id = $1 AND contract_id = $2";
// The count comes back in the column n.
inline constexpr const char* kContactCount = "SELECT COUNT(*) AS n FROM contract_contacts WHERE contract_id = $1";
// Scoped by contract as well as id, so a contact of another contract is not removed.
inline constexpr const char* kDeleteContact = "DELETE FROM contract_contacts WHERE id = $1 AND contract_id = $2";
// Removes every contact of the contract.
inline constexpr const char* kClearContacts = "DELETE FROM contract_contacts WHERE contract_id = $1";

// ---- compliance requirements and the documents supplied against them
inline constexpr const char* kRequirements =
    "SELECT r.id, r.compliance_document_type_id, r.is_required, r.created_at, t.name, t.description, t.category, "
    "t.frequency FROM contract_compliance_requirements r JOIN compliance_document_types t "
    "ON t.id = r.compliance_document_type_id WHERE r.contract_id = $1 ORDER BY t.name, r.id";
// Has no conflict clause, so kRequirementOfType is what detects an existing requirement of the
// same type on the contract.
inline constexpr const char* kInsertRequirement =
    "INSERT INTO contract_compliance_requirements (id, contract_id, compliance_document_type_id, is_required, created_at) "
    "VALUES ($1, $2, $3, $4, $5)";
// Confirms that requirement $1 belongs to contract $2.
inline constexpr const char* kRequirementOfContract =
    "SELECT id FROM contract_compliance_requirements WHERE id = $1 AND contract_id = $2";
// A row here means the contract already requires document type $2.
inline constexpr const char* kRequirementOfType =
    "SELECT id FROM contract_compliance_requirements WHERE contract_id = $1 AND compliance_document_type_id = $2";
// Scoped by contract as well as id.
inline constexpr const char* kDeleteRequirement =
    "DELETE FROM contract_compliance_requirements WHERE id = $1 AND contract_id = $2";
// The inner join to document_files drops supplied documents whose file row is gone. Results are
// newest first, with id as the tie break.
inline constexpr const char* kComplianceDocuments =
    "SELECT d.id, d.requirement_id, d.document_id, d.file_key, d.reference, d.expiry_date, d.notes, d.created_at, "
    "d.verified_at, f.file_name, f.content_type, f.content_length, u.email, u.first_name, u.last_name "
    "FROM contract_compliance_documents d JOIN document_files f ON f.id = d.document_id "
    "LEFT JOIN users u ON u.id = d.uploaded_by_user_id WHERE d.contract_id = $1 ORDER BY d.created_at DESC, d.id";
// A stored file of the project ($2), by id ($1).
inline constexpr const char* kProjectFile =
    "SELECT id, file_name, storage_key, content_type, content_length FROM document_files WHERE id = $1 AND project_id = $2";
// Checks by the file id alone, across all contracts, whether the file is already supplied as a
// compliance document.
inline constexpr const char* kFileSupplied = "SELECT id FROM contract_compliance_documents WHERE document_id = $1";
// verified_at and verified_by_user_id are not among the columns, so a new document keeps the table
// defaults until kVerifyComplianceDocument sets them.
inline constexpr const char* kInsertComplianceDocument =
    "INSERT INTO contract_compliance_documents (id, contract_id, requirement_id, document_id, file_key, reference, "
    "expiry_date, notes, uploaded_by_user_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
// Returns verified_at along with the ids, so the caller can see whether the document was verified.
inline constexpr const char* kComplianceDocumentOfContract =
    "SELECT d.id, d.document_id, d.verified_at FROM contract_compliance_documents d WHERE d.id = $1 AND d.contract_id = $2";
// Deletes by id alone; kComplianceDocumentOfContract is the statement that ties an id to a
// contract.
inline constexpr const char* kDeleteComplianceDocument = "DELETE FROM contract_compliance_documents WHERE id = $1";
// Reads the file by id alone, including its thumbnail columns, with no project filter.
inline constexpr const char* kFileRecord =
    "SELECT id, organisation_id, project_id, file_name, storage_key, content_type, content_length, thumbnail_storage_key, "
    "has_thumbnail, thumbnail_generated_at, date_created FROM document_files WHERE id = $1";
// The stored files supplied against a requirement ($1).
inline constexpr const char* kRequirementFiles =
    "SELECT f.id, f.storage_key, f.thumbnail_storage_key FROM contract_compliance_documents d "
    "JOIN document_files f ON f.id = d.document_id WHERE d.requirement_id = $1";
// Records who verified the document and when; $3 is the compliance document id.
inline constexpr const char* kVerifyComplianceDocument =
    "UPDATE contract_compliance_documents SET verified_at = $1, verified_by_user_id = $2 WHERE id = $3";
}  // namespace vanoku::contracts::sql

namespace vanoku::contracts::sql {
// ---- retention defaults: the organisation's ($2 = '') or a project's override ($2 = the project)
inline constexpr const char* kRetentionDefaults =
    "SELECT retention_basis, retention_max_value, retention_initial_rate, retention_variation_basis, "
    "retention_variation_max_value, retention_variation_initial_rate, retention_release_min_approval, "
    "retention_release_initial_amount FROM contract_retention_defaults WHERE organisation_id = $1 AND scope = $2";
// An upsert keyed on (organisation_id, scope). On conflict it replaces the eight retention values
// and updated_at, but keeps the existing id, project_id and created_at. $13 fills both timestamps
// on insert.
inline constexpr const char* kSaveRetentionDefaults =
    "INSERT INTO contract_retention_defaults (id, organisation_id, project_id, scope, retention_basis, retention_max_value, "
    "retention_initial_rate, retention_variation_basis, retention_variation_max_value, retention_variation_initial_rate, "
    "retention_release_min_approval, retention_release_initial_amount, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $13) ON CONFLICT (organisation_id, scope) DO UPDATE SET "
    "retention_basis = excluded.retention_basis, retention_max_value = excluded.retention_max_value, "
    "retention_initial_rate = excluded.retention_initial_rate, retention_variation_basis = excluded.retention_variation_basis, "
    "retention_variation_max_value = excluded.retention_variation_max_value, "
    "retention_variation_initial_rate = excluded.retention_variation_initial_rate, "
    "retention_release_min_approval = excluded.retention_release_min_approval, "
    "retention_release_initial_amount = excluded.retention_release_initial_amount, updated_at = excluded.updated_at";
// Deleting a project scope removes only that override; the organisation row with scope '' stays.
inline constexpr const char* kDeleteRetentionDefaults =
    "DELETE FROM contract_retention_defaults WHERE organisation_id = $1 AND scope = $2";
// Writes all eight retention fields at once, so every field must be bound, even unchanged ones.
inline constexpr const char* kUpdateContractRetention =
    "UPDATE contracts SET retention_basis = $1, retention_max_value = $2, retention_initial_rate = $3, "
    "retention_variation_basis = $4, retention_variation_max_value = $5, retention_variation_initial_rate = $6, "
    "retention_release_min_approval = $7, retention_release_initial_amount = $8, last_modified_by_user_id = $9, "
    "updated_at = $10 WHERE id = $11";
}  // namespace vanoku::contracts::sql

namespace vanoku::contracts::sql {
// ---- settings: the host's changes after creation
inline constexpr const char* kSetPrivate = "UPDATE contracts SET is_private = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
// Each setter changes one flag plus last_modified_by_user_id and updated_at, with the contract id
// last ($4).
inline constexpr const char* kSetEmailNotifications =
    "UPDATE contracts SET email_notifications_enabled = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
// This flag is also read by kRegister and kApprovalQueue, so it decides whether the contracted
// organisation sees the contract.
inline constexpr const char* kSetCrossOrganisationAccess =
    "UPDATE contracts SET cross_organisation_access_enabled = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
inline constexpr const char* kSetClaimingUnapprovedVariations =
    "UPDATE contracts SET allow_claiming_unapproved_variations = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
// The three template setters share this shape: $1 is the template id, $4 the contract.
inline constexpr const char* kSetClaimTemplate =
    "UPDATE contracts SET claim_workflow_template_id = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
// Sets the execution workflow template with the same bindings.
inline constexpr const char* kSetExecutionTemplate =
    "UPDATE contracts SET execution_workflow_template_id = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
// Sets the variation workflow template with the same bindings.
inline constexpr const char* kSetVariationTemplate =
    "UPDATE contracts SET variation_workflow_template_id = $1, last_modified_by_user_id = $2, updated_at = $3 WHERE id = $4";
// contract_number is set directly here, not through the counter, so kOtherContractNumbered is the
// check against a duplicate in the project.
inline constexpr const char* kUpdateContractDetails =
    "UPDATE contracts SET title = $1, description = $2, contract_number = $3, contract_type_id = $4, contract_status_id = $5, "
    "contracted_organisation_id = $6, warranty_period_months = $7, payment_terms_days = $8, payment_terms = $9, notes = $10, "
    "contract_classification = $11, progress_claim_frequency = $12, last_modified_by_user_id = $13, updated_at = $14 WHERE id = $15";
// All four dates are written together, so each must be bound, even when unchanged.
inline constexpr const char* kUpdateContractDates =
    "UPDATE contracts SET start_date = $1, contract_execution_date = $2, estimated_completion_date = $3, "
    "actual_completion_date = $4, last_modified_by_user_id = $5, updated_at = $6 WHERE id = $7";
// Excludes the contract itself ($3), so saving a contract with its unchanged number finds no
// clash.
inline constexpr const char* kOtherContractNumbered =
    "SELECT id FROM contracts WHERE project_id = $1 AND contract_number = $2 AND id <> $3";
// Records old and new status ids with optional notes.
inline constexpr const char* kInsertStatusChange =
    "INSERT INTO contract_status_changes (id, contract_id, changed_by_user_id, old_status_id, new_status_id, notes, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// Oldest first, with id as the tie break, so the changes replay in order.
inline constexpr const char* kStatusChanges =
    "SELECT old_status_id, new_status_id, changed_by_user_id, created_at FROM contract_status_changes WHERE contract_id = $1 "
    "ORDER BY created_at, id";
}  // namespace vanoku::contracts::sql

namespace vanoku::contracts::sql {
// ---- schedule revisions
inline constexpr const char* kRevisions =
    "SELECT r.id, r.revision_number, r.status, r.total_cents, r.created_at, r.published_at, u.email, u.first_name, u.last_name "
    "FROM contract_schedule_revisions r LEFT JOIN users u ON u.id = r.published_by_user_id WHERE r.contract_id = $1 "
    "ORDER BY r.revision_number DESC";
// Returns every draft row of the contract. The draft filter in kSaveDraft, kPublishDraft and
// kDeleteDraft means those statements affect a row only while it is still a draft.
inline constexpr const char* kDraftRevision =
    "SELECT id, revision_number, items FROM contract_schedule_revisions WHERE contract_id = $1 AND status = 'draft'";
// Counts published revisions only, so a draft does not advance the number. With revisions 1 and 2
// published, n is 2 and published is 2. With none, COALESCE gives n = 0.
inline constexpr const char* kLastRevisionNumber =
    "SELECT COALESCE(MAX(revision_number), 0) AS n, COUNT(*) AS published FROM contract_schedule_revisions "
    "WHERE contract_id = $1 AND status = 'published'";
// status comes from a parameter, so a revision can be inserted as a draft or as already published;
// the published user and time are bound either way.
inline constexpr const char* kInsertRevision =
    "INSERT INTO contract_schedule_revisions (id, contract_id, revision_number, status, items, total_cents, created_by_user_id, "
    "created_at, published_by_user_id, published_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
// Affects no row once the revision is published, so published items cannot be overwritten through
// this statement.
inline constexpr const char* kSaveDraft = "UPDATE contract_schedule_revisions SET items = $1, total_cents = $2 WHERE id = $3 AND status = 'draft'";
// Stamps the publishing user and time in the same update that changes the status.
inline constexpr const char* kPublishDraft =
    "UPDATE contract_schedule_revisions SET status = 'published', published_by_user_id = $1, published_at = $2 "
    "WHERE id = $3 AND status = 'draft'";
// Only a draft can be deleted.
inline constexpr const char* kDeleteDraft = "DELETE FROM contract_schedule_revisions WHERE id = $1 AND status = 'draft'";
// Serialises revision changes of one contract: its row is locked for the transaction.
// Approved claims or variations of a contract (which keep it from being deleted).
inline constexpr const char* kApprovedWork =
    "SELECT id FROM contract_progress_claim WHERE contract_id = $1 AND status = 'approved' "
    "UNION ALL SELECT id FROM contract_variation WHERE contract_id = $1 AND status = 'approved'";
// The schedule items claims have claimed against (locked in the editor).
inline constexpr const char* kClaimedItemIds =
    "SELECT DISTINCT l.schedule_item_id FROM contract_progress_claim_line l JOIN contract_progress_claim p ON p.id = l.claim_id "
    "WHERE p.contract_id = $1 AND l.schedule_item_id IS NOT NULL";
// Ordered by variation_sequence, not variation_number; variation_value is returned as stored.
inline constexpr const char* kApprovedVariations =
    "SELECT id, variation_number, title, variation_value FROM contract_variation WHERE contract_id = $1 AND status = 'approved' "
    "ORDER BY variation_sequence";
// Setting updated_at to itself leaves every value unchanged, but the UPDATE still takes the row's
// write lock until the transaction ends. Other transactions that run this for the same contract
// wait until then.
inline constexpr const char* kLockContract = "UPDATE contracts SET updated_at = updated_at WHERE id = $1";
// ---- execution approval
// The running contract workflows of the project ($1) in which the viewer's membership ($2) takes
// part, on the contracts the viewer's organisation ($3) sees ($4 = 1 for the host).
inline constexpr const char* kApprovalQueue =
    "SELECT w.id AS workflow_id, c.id, c.contract_number, c.title, c.total_contract_value_cents, c.contract_currency, "
    "c.contracted_organisation_id, o.name AS contracted_organisation_name FROM workflows w "
    "JOIN contracts c ON c.id = w.record_id JOIN organisations o ON o.id = c.contracted_organisation_id "
    "WHERE w.record_type = 'contract' AND w.project_id = $1 AND w.status IN ('active', 'in_progress') "
    "AND EXISTS (SELECT 1 FROM workflow_participants p WHERE p.workflow_id = w.id AND p.organisation_user_id = $2) "
    "AND ($4 = 1 OR (c.contracted_organisation_id = $3 AND c.cross_organisation_access_enabled = 1 AND c.is_private = 0)) "
    "ORDER BY w.date_started, w.id";
// An approved execution dates the contract's execution when no date was entered.
inline constexpr const char* kDateExecution =
    "UPDATE contracts SET contract_execution_date = $1, updated_at = $2 WHERE id = $3 AND contract_execution_date IS NULL";
// ---- access policies of partner organisations
inline constexpr const char* kPolicies =
    "SELECT p.*, o.name AS organisation_name FROM contract_access_policies p JOIN organisations o ON o.id = p.organisation_id "
    "WHERE p.contract_id = $1 ORDER BY LOWER(o.name), p.id";
// SELECT * returns whatever columns the policy table has. The conflict key of kInsertPolicy means
// there is at most one row per contract and organisation.
inline constexpr const char* kPolicyOfOrganisation =
    "SELECT * FROM contract_access_policies WHERE contract_id = $1 AND organisation_id = $2";
// A partner organisation's policy with every switch at its default ($1 id, $2 contract, $3 organisation, $4 now).
inline constexpr const char* kInsertPolicy =
    "INSERT INTO contract_access_policies (id, contract_id, organisation_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $4) "
    "ON CONFLICT (contract_id, organisation_id) DO NOTHING";
// Confirms that policy $1 belongs to contract $2.
inline constexpr const char* kPolicyOfContract = "SELECT id FROM contract_access_policies WHERE id = $1 AND contract_id = $2";
// The four switch setters take the policy id alone ($3), with no contract filter.
inline constexpr const char* kSetPolicyClaims =
    "UPDATE contract_access_policies SET can_submit_claims = $1, updated_at = $2 WHERE id = $3";
// Sets can_submit_variations with the same bindings.
inline constexpr const char* kSetPolicyVariations =
    "UPDATE contract_access_policies SET can_submit_variations = $1, updated_at = $2 WHERE id = $3";
// Sets can_view_financials with the same bindings.
inline constexpr const char* kSetPolicyFinancials =
    "UPDATE contract_access_policies SET can_view_financials = $1, updated_at = $2 WHERE id = $3";
// Sets can_manage_attachments with the same bindings.
inline constexpr const char* kSetPolicyAttachments =
    "UPDATE contract_access_policies SET can_manage_attachments = $1, updated_at = $2 WHERE id = $3";
}  // namespace vanoku::contracts::sql
