/*
 * Holds the SQL text of the claims module as constant C strings with positional $n parameters,
 * grouped by contract, variations, claims and their lines, retention releases and payments. Most
 * lookups by id also take the contract id, so a row of another contract matches nothing. The no-op
 * updates on a contract or claim row take that row's lock inside a transaction and let callers
 * serialise writes to it. Claim decisions are filtered on the current status, and approved claim
 * lines are read back in approval order so the retention ledger can be replayed.
 */
#pragma once
// Every statement of the claims module: variations, progress claims, payments and retention.
namespace vanoku::claims::sql {

// ---- the contract
inline constexpr const char* kLockContract = "UPDATE contracts SET updated_at = updated_at WHERE id = $1";
// Tiers come back by tier order and then threshold, but rule_for sorts them by threshold itself,
// so this order does not change the retention arithmetic.
inline constexpr const char* kRetentionTiers =
    "SELECT threshold, rate FROM contract_retention_tier WHERE contract_id = $1 ORDER BY tier_order, threshold";
// Only rows of type 'item' are returned. The id at the end of the ordering breaks ties, so the
// list order is deterministic.
inline constexpr const char* kScheduleItemsToClaim =
    "SELECT id, item_number, budget_code, description, quantity_e4, rate_e4, unit_of_measure, total_cents "
    "FROM contract_schedule_items WHERE contract_id = $1 AND type = 'item' ORDER BY level, sort_order, id";

// ---- variations
inline constexpr const char* kVariations =
    "SELECT v.*, u.first_name, u.last_name, u.email FROM contract_variation v LEFT JOIN users u ON u.id = v.created_by_user_id "
    "WHERE v.contract_id = $1 ORDER BY v.variation_sequence";
// The LEFT JOIN keeps a variation whose creating user no longer exists, with null name and email
// columns.
inline constexpr const char* kVariationOfContract =
    "SELECT v.*, u.first_name, u.last_name, u.email FROM contract_variation v LEFT JOIN users u ON u.id = v.created_by_user_id "
    "WHERE v.id = $1 AND v.contract_id = $2";
// COALESCE makes the first variation of a contract sequence 1.
inline constexpr const char* kNextVariationSequence =
    "SELECT COALESCE(MAX(variation_sequence), 0) + 1 AS n FROM contract_variation WHERE contract_id = $1";
// A new variation always starts as 'draft', and $10 fills both the created and modified dates.
inline constexpr const char* kInsertVariation =
    "INSERT INTO contract_variation (id, contract_id, variation_number, variation_sequence, title, description, notes, status, "
    "created_by_user_id, created_by_organisation_id, date_created, date_modified) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, 'draft', $8, $9, $10, $10)";
// Status, approval date and approver are written together, so each call sets all three.
inline constexpr const char* kSetVariationStatus =
    "UPDATE contract_variation SET status = $1, approved_date = $2, approved_by_user_id = $3, date_modified = $4 WHERE id = $5";
// Links the variation to the workflow given in $1.
inline constexpr const char* kSetVariationWorkflow = "UPDATE contract_variation SET workflow_id = $1 WHERE id = $2";
// Replaces the notes and stamps the modified date.
inline constexpr const char* kSetVariationNotes = "UPDATE contract_variation SET notes = $1, date_modified = $2 WHERE id = $3";
// Stores the variation's total value; approved values feed kApprovedVariationsValue.
inline constexpr const char* kSetVariationValue = "UPDATE contract_variation SET variation_value = $1, date_modified = $2 WHERE id = $3";
// Deletes the variation row by id alone; the caller scopes it to the contract.
inline constexpr const char* kDeleteVariation = "DELETE FROM contract_variation WHERE id = $1";
// Uses the same level, sort order and id ordering as the schedule items.
inline constexpr const char* kVariationLines =
    "SELECT * FROM contract_variation_line WHERE variation_id = $1 ORDER BY level, sort_order, id";
// Removes every line of the variation in one statement.
inline constexpr const char* kDeleteVariationLines = "DELETE FROM contract_variation_line WHERE variation_id = $1";
// schedule_item_id is fixed to NULL for variation lines, and $15 fills both timestamps.
inline constexpr const char* kInsertVariationLine =
    "INSERT INTO contract_variation_line (id, variation_id, schedule_item_id, type, parent_id, item_number, level, description, "
    "budget_code, quantity, rate, unit_of_measure, total_value, tax_rate_id, sort_order, date_created, date_modified) "
    "VALUES ($1, $2, NULL, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $15)";
// The variation lines claims may claim against: of approved variations, and also of submitted ones
// when $2 = 1 (the contract allows claiming unapproved variations).
inline constexpr const char* kClaimableVariationLines =
    "SELECT l.id, l.item_number, l.budget_code, l.description, l.quantity, l.rate, l.unit_of_measure, l.total_value, "
    "v.id AS variation_id FROM contract_variation_line l JOIN contract_variation v ON v.id = l.variation_id "
    "WHERE v.contract_id = $1 AND l.type = 'item' AND (v.status = 'approved' OR (CAST($2 AS INTEGER) = 1 AND v.status = 'submitted')) "
    "ORDER BY v.variation_sequence, l.level, l.sort_order, l.id";
// Lines of a variation that a claim has claimed on.
inline constexpr const char* kClaimedVariationLines =
    "SELECT DISTINCT variation_line_id FROM contract_progress_claim_line WHERE variation_id = $1 AND variation_line_id IS NOT NULL";
// The sum of approved variation values, 0 when there are none, which is the variations pool value
// that cap_amount and release_info use.
inline constexpr const char* kApprovedVariationsValue =
    "SELECT COALESCE(SUM(variation_value), 0) AS total FROM contract_variation WHERE contract_id = $1 AND status = 'approved'";

// ---- claims
inline constexpr const char* kClaims =
    "SELECT c.* FROM contract_progress_claim c WHERE c.contract_id = $1 ORDER BY c.claim_number";
// Matches only when the claim belongs to the contract in $2.
inline constexpr const char* kClaimOfContract = "SELECT c.* FROM contract_progress_claim c WHERE c.id = $1 AND c.contract_id = $2";
// Unlike kNextVariationSequence there is no COALESCE, so a contract without claims yields a NULL n
// that the caller must handle.
inline constexpr const char* kLastClaimNumber =
    "SELECT MAX(claim_number) AS n FROM contract_progress_claim WHERE contract_id = $1";
// Claims are inserted as 'draft', with $11 filling both the created and modified dates.
inline constexpr const char* kInsertClaim =
    "INSERT INTO contract_progress_claim (id, contract_id, claim_number, period_start, period_end, due_date, status, "
    "created_by_organisation_id, created_by_user_id, notes, activity_log, date_created, date_modified) "
    "VALUES ($1, $2, $3, $4, $5, $6, 'draft', $7, $8, $9, $10, $11, $11)";
// amount_this_claim starts at 0 and is set later through kSetLineClaim.
inline constexpr const char* kInsertClaimLine =
    "INSERT INTO contract_progress_claim_line (id, claim_id, schedule_item_id, variation_id, variation_line_id, item_number, "
    "budget_code, description, quantity, unit, rate, when_complete, amount_this_claim, line_order, date_created) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, 0, $13, $14)";
// The LEFT JOIN keeps schedule-item lines, whose variation columns are null, and line_order gives
// the claim's own line order.
inline constexpr const char* kClaimLines =
    "SELECT l.*, v.variation_number, v.title AS variation_title, v.status AS variation_status FROM contract_progress_claim_line l "
    "LEFT JOIN contract_variation v ON v.id = l.variation_id WHERE l.claim_id = $1 ORDER BY l.line_order";
// Every line of the contract's approved claims, in the order they were approved and claimed.
inline constexpr const char* kApprovedLines =
    "SELECT l.schedule_item_id, l.variation_line_id, l.amount_this_claim, l.assessed_amount_this_claim, l.retention_held, "
    "c.id AS claim_id FROM contract_progress_claim_line l JOIN contract_progress_claim c ON c.id = l.claim_id "
    "WHERE c.contract_id = $1 AND c.status = 'approved' ORDER BY c.reviewed_at, c.claim_number, l.line_order";
// The claim_id condition means a line id from another claim updates nothing.
inline constexpr const char* kSetLineClaim = "UPDATE contract_progress_claim_line SET amount_this_claim = $1 WHERE id = $2 AND claim_id = $3";
// The assessor and time are written with the assessed amount, quantity and rate; the same claim_id
// guard as kSetLineClaim applies.
inline constexpr const char* kSetLineAssessment =
    "UPDATE contract_progress_claim_line SET assessed_amount_this_claim = $1, assessed_quantity = $2, assessed_rate = $3, "
    "assessment_explanation = $4, assessed_by_user_id = $5, assessed_at = $6 WHERE id = $7 AND claim_id = $8";
// Records the retention fixed at approval and marks the line approved; these stored amounts are
// what restore later replays.
inline constexpr const char* kSetLineRetention =
    "UPDATE contract_progress_claim_line SET retention_held = $1, status = 'approved' WHERE id = $2";
// $5 fills both the created and modified dates.
inline constexpr const char* kInsertJustification =
    "INSERT INTO contract_progress_claim_line_assessment_justification (id, claim_line_id, justification_text, created_by_user_id, "
    "date_created, date_modified) VALUES ($1, $2, $3, $4, $5, $5)";
// Returns justifications across every line of the claim, ordered by creation time and then id for
// ties.
inline constexpr const char* kJustificationsOfClaim =
    "SELECT j.id, j.claim_line_id, j.justification_text, j.date_created, u.first_name, u.last_name, u.email "
    "FROM contract_progress_claim_line_assessment_justification j JOIN contract_progress_claim_line l ON l.id = j.claim_line_id "
    "LEFT JOIN users u ON u.id = j.created_by_user_id WHERE l.claim_id = $1 ORDER BY j.date_created, j.id";
// The submitter also becomes the locker, and $3 stamps submission, lock and modification alike.
inline constexpr const char* kSubmitClaim =
    "UPDATE contract_progress_claim SET status = 'submitted', submitted_by_organisation_id = $1, submitted_by_user_id = $2, "
    "submitted_at = $3, locked_at = $3, locked_by_user_id = $2, workflow_id = $4, activity_log = $5, date_modified = $3 WHERE id = $6";
// The status filter leaves any claim not in 'submitted' unchanged, so the affected row count shows
// whether the decision took. reviewed_at set here is what kApprovedLines orders by.
inline constexpr const char* kDecideClaim =
    "UPDATE contract_progress_claim SET status = $1, reviewed_by_user_id = $2, reviewed_at = $3, decision_reason = $4, "
    "activity_log = $5, date_modified = $3 WHERE id = $6 AND status = 'submitted'";
// Reopening clears the lock fields but leaves the review fields as they were.
inline constexpr const char* kReopenClaim =
    "UPDATE contract_progress_claim SET status = 'draft', locked_at = NULL, locked_by_user_id = NULL, activity_log = $1, "
    "date_modified = $2 WHERE id = $3";
// The notes and activity log are written in one statement.
inline constexpr const char* kSetClaimNotes =
    "UPDATE contract_progress_claim SET notes = $1, activity_log = $2, date_modified = $3 WHERE id = $4";
// Sets the external reference and stamps the modified date.
inline constexpr const char* kSetClaimReference =
    "UPDATE contract_progress_claim SET external_reference = $1, date_modified = $2 WHERE id = $3";
// Links the claim to the workflow given in $1.
inline constexpr const char* kSetClaimWorkflow = "UPDATE contract_progress_claim SET workflow_id = $1 WHERE id = $2";
// Replaces the activity log and stamps the modified date.
inline constexpr const char* kSetClaimLog = "UPDATE contract_progress_claim SET activity_log = $1, date_modified = $2 WHERE id = $3";
// Deletes the claim row by id alone; the caller scopes it to the contract.
inline constexpr const char* kDeleteClaim = "DELETE FROM contract_progress_claim WHERE id = $1";
// Whether any claim line claims against a schedule item ($2) of the contract ($1).
inline constexpr const char* kClaimedScheduleItems =
    "SELECT DISTINCT l.schedule_item_id FROM contract_progress_claim_line l JOIN contract_progress_claim c ON c.id = l.claim_id "
    "WHERE c.contract_id = $1 AND l.schedule_item_id IS NOT NULL";

// ---- retention releases
inline constexpr const char* kReleasesOfContract =
    "SELECT r.*, c.claim_number FROM contract_retention_release_request r JOIN contract_progress_claim c ON c.id = r.claim_id "
    "WHERE r.contract_id = $1 ORDER BY r.date_created, r.id";
// Finds a claim's release request by claim id rather than by release id.
inline constexpr const char* kReleaseOfClaim = "SELECT * FROM contract_retention_release_request WHERE claim_id = $1";
// New release requests start as 'requested' and carry both a percentage and an amount.
inline constexpr const char* kInsertRelease =
    "INSERT INTO contract_retention_release_request (id, claim_id, contract_id, release_type, release_percentage, requested_amount, "
    "status, created_by_user_id, date_created) VALUES ($1, $2, $3, $4, $5, $6, 'requested', $7, $8)";
// Approval may overwrite the requested amount with the amount being approved.
inline constexpr const char* kApproveRelease =
    "UPDATE contract_retention_release_request SET status = 'approved', requested_amount = $1 WHERE id = $2";
// Only requests still at 'requested' are removed, so approved releases on the claim stay.
inline constexpr const char* kDeleteRelease = "DELETE FROM contract_retention_release_request WHERE claim_id = $1 AND status = 'requested'";

// ---- payments
inline constexpr const char* kPaymentsOfContract =
    "SELECT p.*, c.claim_number, c.period_start, c.period_end FROM contract_claim_payment p "
    "JOIN contract_progress_claim c ON c.id = p.claim_id WHERE c.contract_id = $1 ORDER BY p.payment_date, p.created_at, p.id";
// The join to the claim scopes the payment to the contract in $2.
inline constexpr const char* kPaymentOfContract =
    "SELECT p.* FROM contract_claim_payment p JOIN contract_progress_claim c ON c.id = p.claim_id WHERE p.id = $1 AND c.contract_id = $2";
// Totals the payments on one claim, giving 0 when there are none.
inline constexpr const char* kPaidOnClaim = "SELECT COALESCE(SUM(amount), 0) AS paid FROM contract_claim_payment WHERE claim_id = $1";
// Payments written here are marked 'manual', and $9 fills both timestamps.
inline constexpr const char* kInsertPayment =
    "INSERT INTO contract_claim_payment (id, claim_id, amount, payment_date, payment_reference, payment_method, notes, source, "
    "recorded_by_user_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, 'manual', $8, $9, $9)";
// $1 can move the payment to a different claim.
inline constexpr const char* kUpdatePayment =
    "UPDATE contract_claim_payment SET claim_id = $1, amount = $2, payment_date = $3, payment_reference = $4, payment_method = $5, "
    "notes = $6, updated_at = $7 WHERE id = $8";
// Deletes the payment by id alone; kPaymentOfContract scopes a payment to its contract.
inline constexpr const char* kDeletePayment = "DELETE FROM contract_claim_payment WHERE id = $1";
// A no-op update that takes the claim row's lock, as kLockContract does for the contract.
inline constexpr const char* kLockClaim = "UPDATE contract_progress_claim SET date_modified = date_modified WHERE id = $1";

}  // namespace vanoku::claims::sql
