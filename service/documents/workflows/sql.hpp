/*
 * Holds, as string constants, the SQL text that the workflows code runs, with parameters bound by
 * position ($1, $2, …). Template statements read and write workflow_templates and the per-project
 * rows in workflow_template_activations. Workflow statements create a workflow with its steps,
 * participants and documents, read them back in a fixed display order, and move steps and the
 * workflow between statuses. The reopen statements act on one step order and every later step. The
 * column-list macros are undefined right after use, so they do not reach any file that includes
 * this one.
 */
#pragma once
// Every statement of the workflows module, in one place.

namespace vanoku::workflows::sql {

// ---- templates
#define VANOKU_TEMPLATE_COLUMNS \
  "t.id, t.organisation_id, t.project_id, t.name, t.description, t.template_type, t.steps, t.date_created, t.updated_at "
// Reads one template by id with no filter on organisation or project, so callers must check access
// themselves.
inline constexpr const char* kTemplateById = "SELECT " VANOKU_TEMPLATE_COLUMNS "FROM workflow_templates t WHERE t.id = $1";
// The organisation's own templates ($1), optionally of one type ($2, '' for all).
inline constexpr const char* kOrganisationTemplates =
    "SELECT " VANOKU_TEMPLATE_COLUMNS "FROM workflow_templates t WHERE t.organisation_id = $1 AND t.project_id IS NULL "
    "AND ($2 = '' OR t.template_type = $2) ORDER BY LOWER(t.name), t.id";
// A project's own templates and its host organisation's with whether the project switched them on;
// $1 = the project, $2 = the host organisation, $3 = a type or ''.
inline constexpr const char* kProjectTemplates =
    "SELECT " VANOKU_TEMPLATE_COLUMNS ", CASE WHEN t.project_id IS NOT NULL OR a.id IS NOT NULL THEN 1 ELSE 0 END AS is_active "
    "FROM workflow_templates t LEFT JOIN workflow_template_activations a ON a.workflow_template_id = t.id AND a.project_id = $1 "
    "WHERE (t.project_id = $1 OR (t.project_id IS NULL AND t.organisation_id = $2)) AND ($3 = '' OR t.template_type = $3) "
    "ORDER BY CASE WHEN t.project_id IS NULL THEN 1 ELSE 0 END, LOWER(t.name), t.id";
#undef VANOKU_TEMPLATE_COLUMNS
// $8 fills both date_created and updated_at, so a new template starts with equal timestamps.
// project_id ($3) is null for an organisation's own template.
inline constexpr const char* kInsertTemplate =
    "INSERT INTO workflow_templates (id, organisation_id, project_id, name, description, template_type, steps, "
    "date_created, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)";
// Changes only content and type. organisation_id and project_id are left as stored, so an update
// never moves a template to another place.
inline constexpr const char* kUpdateTemplate =
    "UPDATE workflow_templates SET name = $1, description = $2, template_type = $3, steps = $4, updated_at = $5 WHERE id = $6";
inline constexpr const char* kDeleteTemplate = "DELETE FROM workflow_templates WHERE id = $1";
// Needs a unique constraint over (workflow_template_id, project_id). Switching on a template that
// is already on inserts nothing instead of failing, so repeated requests and the bulk activation
// hook give the same result.
inline constexpr const char* kActivateTemplate =
    "INSERT INTO workflow_template_activations (id, workflow_template_id, project_id, date_created) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (workflow_template_id, project_id) DO NOTHING";
// Switching off a template that was never on deletes zero rows and raises no error.
inline constexpr const char* kDeactivateTemplate =
    "DELETE FROM workflow_template_activations WHERE workflow_template_id = $1 AND project_id = $2";
// Every template of the organisation ($2) switched on for the project ($1); ids come from $3.
inline constexpr const char* kOrganisationTemplateIds =
    "SELECT id FROM workflow_templates WHERE organisation_id = $1 AND project_id IS NULL";
// Returns a row only while the template is switched on for the project; no row means it is off.
inline constexpr const char* kTemplateActive =
    "SELECT id FROM workflow_template_activations WHERE workflow_template_id = $1 AND project_id = $2";
// The people of a project by their organisation membership ($1 = the project).
inline constexpr const char* kProjectPerson =
    "SELECT om.id AS organisation_user_id, om.user_id, om.organisation_id FROM project_members pm "
    "JOIN organisation_members om ON om.id = pm.organisation_user_id WHERE pm.project_id = $1 AND om.id = $2";

// ---- workflows
#define VANOKU_WORKFLOW_COLUMNS \
  "w.id, w.organisation_id, w.project_id, w.template_id, w.name, w.description, w.status, w.outcome, w.workflow_type, " \
  "w.record_type, w.record_id, w.created_by_user_id, w.date_created, w.date_started, w.date_completed, w.updated_at "
// Uses the same column list as kLatestOfRecord, so both yield rows of the same shape.
inline constexpr const char* kWorkflowById = "SELECT " VANOKU_WORKFLOW_COLUMNS "FROM workflows w WHERE w.id = $1";
// The record's latest workflow ($1 = the record type, $2 = its id).
inline constexpr const char* kLatestOfRecord =
    "SELECT " VANOKU_WORKFLOW_COLUMNS "FROM workflows w WHERE w.record_type = $1 AND w.record_id = $2 "
    "ORDER BY w.date_created DESC, w.id DESC LIMIT 1";
#undef VANOKU_WORKFLOW_COLUMNS
// Taken first by every change of a workflow: the row's lock (PostgreSQL) or the write lock
// (SQLite) makes two answers at once run one after the other, each seeing the other's rows.
inline constexpr const char* kLockWorkflow =
    "UPDATE workflows SET updated_at = $2 WHERE id = $1 RETURNING id, status, name, project_id, record_type, record_id, "
    "created_by_user_id";
// Draft, active and in_progress count as running. Completed and cancelled workflows do not block a
// new start.
inline constexpr const char* kRunningOfRecord =
    "SELECT id FROM workflows WHERE record_type = $1 AND record_id = $2 AND status IN ('draft', 'active', 'in_progress')";
// Placeholders are not in column order: status is $12, and $11 fills date_created, date_started
// and updated_at, so a workflow counts as started the moment it is created.
inline constexpr const char* kInsertWorkflow =
    "INSERT INTO workflows (id, organisation_id, project_id, template_id, name, description, status, workflow_type, "
    "record_type, record_id, created_by_user_id, date_created, date_started, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $12, $7, $8, $9, $10, $11, $11, $11)";
// date_started ($10) is bound apart from date_created ($11), so the two can differ for a step that
// is not started yet.
inline constexpr const char* kInsertStep =
    "INSERT INTO workflow_step_instances (id, workflow_id, template_step_id, name, description, step_order, status, "
    "is_required, allow_parallel, date_started, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
// The participant type is always written as 'reviewer'; role and is_required come from the caller.
inline constexpr const char* kInsertParticipant =
    "INSERT INTO workflow_participants (id, workflow_id, step_id, organisation_user_id, user_id, organisation_id, role, "
    "type, is_required, date_added) VALUES ($1, $2, $3, $4, $5, $6, $7, 'reviewer', $8, $9)";
inline constexpr const char* kInsertDocument =
    "INSERT INTO workflow_documents (id, workflow_id, document_id, sort_order, date_added) VALUES ($1, $2, $3, $4, $5)";
// Steps come back sorted by step_order, the same order that the reopen statements compare against.
inline constexpr const char* kSteps =
    "SELECT id, template_step_id, name, description, step_order, status, is_required, allow_parallel, outcome, decided_by, "
    "date_started, date_completed FROM workflow_step_instances WHERE workflow_id = $1 ORDER BY step_order";
// users is an inner join, so a participant whose user row is missing is dropped. organisations is
// a left join, so a participant without one still appears, with a null organisation_name. Ties on
// date_added fall back to id, giving a stable order.
inline constexpr const char* kParticipants =
    "SELECT p.id, p.step_id, p.organisation_user_id, p.user_id, p.type, p.is_required, u.first_name, u.last_name, u.email, "
    "o.name AS organisation_name FROM workflow_participants p JOIN users u ON u.id = p.user_id "
    "LEFT JOIN organisations o ON o.id = p.organisation_id WHERE p.workflow_id = $1 ORDER BY p.date_added, p.id";
// Sorted by answer time, then id, so answers given in the same instant keep a fixed order.
inline constexpr const char* kResponses =
    "SELECT id, step_id, reviewer_id, user_id, status, comments, response_attachments, date_responded "
    "FROM workflow_responses WHERE workflow_id = $1 ORDER BY date_responded, id";
// The register is left-joined: a document with no register row still appears, with null number,
// title and revision.
inline constexpr const char* kDocuments =
    "SELECT d.document_id, r.document_number, r.title, r.revision FROM workflow_documents d "
    "LEFT JOIN document_register r ON r.document_id = d.document_id WHERE d.workflow_id = $1 ORDER BY d.sort_order";
// $9 fills both date_responded and date_created.
inline constexpr const char* kInsertResponse =
    "INSERT INTO workflow_responses (id, workflow_id, step_id, reviewer_id, user_id, status, comments, "
    "response_attachments, date_responded, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9)";
// The status guard makes completion one-shot. On a step that is not in progress it updates
// nothing, so a second completion leaves the first outcome and decided_by in place.
inline constexpr const char* kCompleteStep =
    "UPDATE workflow_step_instances SET status = 'completed', outcome = $2, decided_by = $3, date_completed = $4 "
    "WHERE id = $1 AND status = 'in_progress'";
// Only a pending step can start; a step already in progress, completed or skipped is left
// unchanged.
inline constexpr const char* kStartStep =
    "UPDATE workflow_step_instances SET status = 'in_progress', date_started = $2 WHERE id = $1 AND status = 'pending'";
// Marks every step not yet reached as skipped and leaves completed and in-progress steps alone.
inline constexpr const char* kSkipPendingSteps =
    "UPDATE workflow_step_instances SET status = 'skipped' WHERE workflow_id = $1 AND status = 'pending'";
inline constexpr const char* kCompleteWorkflow =
    "UPDATE workflows SET status = 'completed', outcome = $2, date_completed = $3, updated_at = $3 WHERE id = $1";
// Has no status guard of its own and leaves outcome untouched; date_completed records the moment
// of cancellation.
inline constexpr const char* kCancelWorkflow =
    "UPDATE workflows SET status = 'cancelled', date_completed = $2, updated_at = $2 WHERE id = $1";
inline constexpr const char* kInsertActivity =
    "INSERT INTO workflow_activity (id, workflow_id, position, user_id, action, description, metadata, date_created) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// Entries are numbered in the order they are written, under the workflow's lock.
inline constexpr const char* kActivityCount = "SELECT COUNT(*) AS n FROM workflow_activity WHERE workflow_id = $1";
// Read back by position rather than date_created, so entries written in the same instant keep the
// order in which they were written.
inline constexpr const char* kActivity =
    "SELECT id, user_id, action, description, metadata, date_created FROM workflow_activity WHERE workflow_id = $1 "
    "ORDER BY position";
inline constexpr const char* kUserName = "SELECT first_name, last_name, email FROM users WHERE id = $1";

// Reopening a workflow at a step ($2 = its order): that step and the later ones start again
// without answers.
inline constexpr const char* kReopenWorkflow =
    "UPDATE workflows SET status = 'in_progress', outcome = NULL, date_completed = NULL, updated_at = $2 WHERE id = $1";
// Here $2 is a step order, not a date. With steps 1, 2 and 3 and $2 = 2, the answers of steps 2
// and 3 are deleted and those of step 1 are kept. The subquery repeats $1, so only this workflow's
// steps match.
inline constexpr const char* kClearAnswersFrom =
    "DELETE FROM workflow_responses WHERE workflow_id = $1 AND step_id IN "
    "(SELECT id FROM workflow_step_instances WHERE workflow_id = $1 AND step_order >= $2)";
// Puts the same steps back to pending with no outcome, decider or dates, so kStartStep can start
// the first of them again.
inline constexpr const char* kResetStepsFrom =
    "UPDATE workflow_step_instances SET status = 'pending', outcome = NULL, decided_by = NULL, date_started = NULL, "
    "date_completed = NULL WHERE workflow_id = $1 AND step_order >= $2";

}  // namespace vanoku::workflows::sql
