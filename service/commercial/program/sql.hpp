/*
 * Holds the module's SQL as constants with numbered $n parameters, grouped into folders and
 * grants, programs, tasks and dependencies, revisions, views and baselines, calendars, and
 * cashflow. Each *Columns constant ends in a FROM clause and a trailing space, so a WHERE/ORDER
 * suffix such as kProjectFolders or kProgramTasks can be appended to it; the other constants are
 * whole statements. Many statements that take a row id also take its program, project, folder,
 * calendar or task, so an id from elsewhere matches no row. Where one value fills two columns the
 * same $n is repeated, as for created_at and updated_at on insert.
 */
#pragma once
// Every statement of the program module.
namespace vanoku::program::sql {

// ---- folders and their grants
inline constexpr const char* kFolderColumns =
    "SELECT f.id, f.organisation_id, f.project_id, f.parent_folder_id, f.name, f.description, f.path, f.level, "
    "f.created_at, f.updated_at, "
    "(SELECT COUNT(*) FROM programs p WHERE p.folder_id = f.id) AS program_count, "
    "(SELECT COUNT(*) FROM program_folders c WHERE c.parent_folder_id = f.id) AS folder_count "
    "FROM program_folders f ";
// Suffix for kFolderColumns: names sorted ignoring case, with id breaking ties so equal names keep
// a fixed order.
inline constexpr const char* kProjectFolders = "WHERE f.project_id = $1 ORDER BY LOWER(f.name), f.id";
// Finds a folder only if it belongs to project $2.
inline constexpr const char* kFolderInProject = "WHERE f.id = $1 AND f.project_id = $2";
// $10 fills both created_at and updated_at; path and level are passed in, not derived here.
inline constexpr const char* kInsertFolder =
    "INSERT INTO program_folders (id, organisation_id, project_id, parent_folder_id, name, description, path, level, "
    "created_by_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $10)";
// Changes only the name, the description and the stamp; parent, path and level are left to
// kMoveFolder.
inline constexpr const char* kRenameFolder =
    "UPDATE program_folders SET name = $1, description = $2, updated_at = $3 WHERE id = $4 AND project_id = $5";
// Sets parent, path and level together and matches the folder by id alone.
inline constexpr const char* kMoveFolder =
    "UPDATE program_folders SET parent_folder_id = $1, path = $2, level = $3, updated_at = $4 WHERE id = $5";
// Every folder whose path starts with $2 of length $3 (the subtree of a folder, itself included).
inline constexpr const char* kSubtree =
    "SELECT id, path, level FROM program_folders WHERE project_id = $1 AND SUBSTR(path, 1, $3) = $2";
// $3 and $4 are a folder's path and its length, the same prefix test as kSubtree, so a deeper
// folder whose path begins with those characters matches too; every program filed anywhere in that
// subtree moves to folder $1.
inline constexpr const char* kMoveProgramsOutOfSubtree =
    "UPDATE programs SET folder_id = $1 WHERE project_id = $2 AND folder_id IN "
    "(SELECT id FROM program_folders WHERE project_id = $2 AND SUBSTR(path, 1, $4) = $3)";
// Deletes by id, only within project $2.
inline constexpr const char* kDeleteFolder = "DELETE FROM program_folders WHERE id = $1 AND project_id = $2";

// Lists every grant in the project's folders with its template's name; the inner join to
// permission_templates lists no grant whose template row is gone. `permissions` is the JSON text
// that grant_levels reads.
inline constexpr const char* kProjectGrants =
    "SELECT g.id, g.folder_id, g.permission_template_id, g.permissions, g.date_granted, t.name AS template_name "
    "FROM program_folder_permissions g JOIN program_folders f ON f.id = g.folder_id "
    "JOIN permission_templates t ON t.id = g.permission_template_id WHERE f.project_id = $1 ORDER BY t.name, g.id";
// Keeps at most one grant per folder and template: granting again to the same pair replaces the
// permissions, the granter and the date but keeps the first row's id.
inline constexpr const char* kUpsertGrant =
    "INSERT INTO program_folder_permissions (id, folder_id, permission_template_id, permissions, granted_by_user_id, "
    "date_granted) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (folder_id, permission_template_id) DO UPDATE SET "
    "permissions = excluded.permissions, granted_by_user_id = excluded.granted_by_user_id, date_granted = excluded.date_granted";
// Scoped by folder, so a grant id from another folder deletes nothing.
inline constexpr const char* kDeleteGrant = "DELETE FROM program_folder_permissions WHERE id = $1 AND folder_id = $2";
// The project templates a grant may name: the project's own and its organisation's.
inline constexpr const char* kProjectTemplates =
    "SELECT id, name FROM permission_templates WHERE scope = 'project' AND organisation_id = $1 "
    "AND (project_id IS NULL OR project_id = $2) ORDER BY name, id";
// The user's project permission template; there is no row when the user is not a member of the
// project.
inline constexpr const char* kMemberTemplate =
    "SELECT project_permission_template_id FROM project_members WHERE project_id = $1 AND user_id = $2";

// ---- programs
inline constexpr const char* kProgramColumns =
    "SELECT p.id, p.organisation_id, p.project_id, p.folder_id, p.name, p.description, p.project_start_date, "
    "p.status_date, p.default_calendar_id, p.default_scheduling_mode, p.critical_path_threshold, p.settings, "
    "p.created_by_id, p.created_at, p.updated_at, "
    "(SELECT COUNT(*) FROM program_tasks t WHERE t.program_id = p.id) AS task_count, "
    // completion weighted by duration over the leaf tasks (milestones count as one hundredth)
    "(SELECT SUM(CASE WHEN t.duration_e2 > 0 THEN t.duration_e2 ELSE 1 END * t.completion_percent) FROM program_tasks t "
    " WHERE t.program_id = p.id AND NOT EXISTS (SELECT 1 FROM program_tasks c WHERE c.parent_id = t.id)) AS done_weight, "
    "(SELECT SUM(CASE WHEN t.duration_e2 > 0 THEN t.duration_e2 ELSE 1 END) FROM program_tasks t "
    " WHERE t.program_id = p.id AND NOT EXISTS (SELECT 1 FROM program_tasks c WHERE c.parent_id = t.id)) AS total_weight "
    "FROM programs p ";
// Programs sorted by name ignoring case, then by id.
inline constexpr const char* kProjectPrograms = "WHERE p.project_id = $1 ORDER BY LOWER(p.name), p.id";
// Matches a program only inside project $2.
inline constexpr const char* kProgramInProject = "WHERE p.id = $1 AND p.project_id = $2";
// $14 fills both created_at and updated_at, so a new program's stamp is its creation time.
inline constexpr const char* kInsertProgram =
    "INSERT INTO programs (id, organisation_id, project_id, folder_id, name, description, project_start_date, status_date, "
    "default_calendar_id, default_scheduling_mode, critical_path_threshold, settings, created_by_id, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $14)";
// Matches by id alone and writes the folder and every setting at once from $1 to $9, so each value
// must be sent even when it has not changed.
inline constexpr const char* kUpdateProgram =
    "UPDATE programs SET folder_id = $1, name = $2, description = $3, project_start_date = $4, status_date = $5, "
    "default_calendar_id = $6, default_scheduling_mode = $7, critical_path_threshold = $8, settings = $9, updated_at = $10 "
    "WHERE id = $11";
// Refiles one program; project $3 must match.
inline constexpr const char* kMoveProgram = "UPDATE programs SET folder_id = $1 WHERE id = $2 AND project_id = $3";
inline constexpr const char* kDeleteProgram = "DELETE FROM programs WHERE id = $1 AND project_id = $2";
// The save's guard against edits by others: only the program as the client loaded it is changed.
inline constexpr const char* kTouchProgramIf = "UPDATE programs SET updated_at = $1 WHERE id = $2 AND updated_at = $3";
// Bumps the stamp unconditionally, without the loaded-state check of kTouchProgramIf.
inline constexpr const char* kTouchProgram = "UPDATE programs SET updated_at = $1 WHERE id = $2";
// The project's default calendar, or otherwise its oldest; no row when the project has no
// calendar.
inline constexpr const char* kDefaultCalendar =
    "SELECT id FROM project_calendars WHERE project_id = $1 ORDER BY is_default DESC, created_at, id LIMIT 1";
// Confirms that a calendar id belongs to the project: one row or none.
inline constexpr const char* kCalendarInProject = "SELECT id FROM project_calendars WHERE id = $1 AND project_id = $2";

// ---- tasks and dependencies
inline constexpr const char* kTaskColumns =
    "SELECT id, program_id, parent_id, name, duration_e2, is_estimated, start_date, finish_date, completion_percent, "
    "scheduling_mode, constraint_type, constraint_date, deadline, calendar_id, priority, resources, notes, sort_order, "
    "outline_level, bar_style, location_id, cost_budget_cents, cost_actual_cents, created_at, updated_at FROM program_tasks ";
// The sort key is cast to a number, so "10" follows "9" and "3.5" falls between "3" and "4"; equal
// keys fall back to creation time, then id.
inline constexpr const char* kProgramTasks = "WHERE program_id = $1 ORDER BY CAST(sort_order AS NUMERIC), created_at, id";
// The program's task ids alone, without the other columns.
inline constexpr const char* kTaskIds = "SELECT id FROM program_tasks WHERE program_id = $1";
// Takes 23 task fields; $24 fills both stamps, as in kInsertProgram.
inline constexpr const char* kInsertTask =
    "INSERT INTO program_tasks (id, program_id, parent_id, name, duration_e2, is_estimated, start_date, finish_date, "
    "completion_percent, scheduling_mode, constraint_type, constraint_date, deadline, calendar_id, priority, resources, "
    "notes, sort_order, outline_level, bar_style, location_id, cost_budget_cents, cost_actual_cents, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $24)";
// Binds in the order of kInsertTask, with $1 the task and $2 its program; created_at is kept.
inline constexpr const char* kUpdateTask =
    "UPDATE program_tasks SET parent_id = $3, name = $4, duration_e2 = $5, is_estimated = $6, start_date = $7, "
    "finish_date = $8, completion_percent = $9, scheduling_mode = $10, constraint_type = $11, constraint_date = $12, "
    "deadline = $13, calendar_id = $14, priority = $15, resources = $16, notes = $17, sort_order = $18, outline_level = $19, "
    "bar_style = $20, location_id = $21, cost_budget_cents = $22, cost_actual_cents = $23, updated_at = $24 "
    "WHERE id = $1 AND program_id = $2";
// Scoped by program.
inline constexpr const char* kDeleteTask = "DELETE FROM program_tasks WHERE id = $1 AND program_id = $2";
// Children of deleted tasks go with them (run until nothing is left).
inline constexpr const char* kDeleteOrphans =
    "DELETE FROM program_tasks WHERE program_id = $1 AND parent_id IS NOT NULL "
    "AND parent_id NOT IN (SELECT id FROM program_tasks WHERE program_id = $1)";
// Removes every task of the program in one statement, so no pass for orphans is needed.
inline constexpr const char* kDeleteAllTasks = "DELETE FROM program_tasks WHERE program_id = $1";

// `type` is one of the four link types the save accepts, and lag_days is a whole number of days.
inline constexpr const char* kDependencyColumns =
    "SELECT id, program_id, from_task_id, to_task_id, type, lag_days, created_at FROM program_dependencies ";
// In creation order, with id breaking ties.
inline constexpr const char* kProgramDependencies = "WHERE program_id = $1 ORDER BY created_at, id";
// Neither end is checked here; apply_batch confirms that both tasks are in the program before it
// inserts.
inline constexpr const char* kInsertDependency =
    "INSERT INTO program_dependencies (id, program_id, from_task_id, to_task_id, type, lag_days, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// Scoped by program.
inline constexpr const char* kDeleteDependency = "DELETE FROM program_dependencies WHERE id = $1 AND program_id = $2";

// ---- revisions
inline constexpr const char* kNextRevision =
    "SELECT COALESCE(MAX(revision_number), 0) + 1 AS next FROM program_revisions WHERE program_id = $1 AND is_draft = 0";
// $8 is the draft flag: a saved revision takes its number from kNextRevision, while a draft has
// revision 0 and the unsaved batch as its detail.
inline constexpr const char* kInsertRevision =
    "INSERT INTO program_revisions (id, program_id, revision_number, user_id, saved_at, change_summary, change_detail, is_draft) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// Drops the user's draft for this program; the save runs it before writing a draft and after a
// real save.
inline constexpr const char* kDeleteDraft = "DELETE FROM program_revisions WHERE program_id = $1 AND user_id = $2 AND is_draft = 1";
// The draft's change_detail is the batch JSON as the client sent it.
inline constexpr const char* kDraft =
    "SELECT change_detail, saved_at FROM program_revisions WHERE program_id = $1 AND user_id = $2 AND is_draft = 1";
// Saved revisions, newest first; the left join keeps a revision whose user row is gone, with null
// names and email.
inline constexpr const char* kRevisions =
    "SELECT r.id, r.revision_number, r.user_id, r.saved_at, r.change_summary, r.change_detail, "
    "u.first_name, u.last_name, u.email FROM program_revisions r LEFT JOIN users u ON u.id = r.user_id "
    "WHERE r.program_id = $1 AND r.is_draft = 0 ORDER BY r.revision_number DESC";

// ---- what the program screen shows beside the tasks
inline constexpr const char* kCalendarColumns =
    "SELECT id, organisation_id, project_id, name, is_default, working_pattern, created_at, updated_at FROM project_calendars ";
// The default calendar first, then by name ignoring case.
inline constexpr const char* kProjectCalendars = "WHERE project_id = $1 ORDER BY is_default DESC, LOWER(name), id";
// Exceptions of every calendar of the project, filtered by project through the join to
// project_calendars, in date order.
inline constexpr const char* kProjectCalendarExceptions =
    "SELECT e.id, e.calendar_id, e.start_date, e.end_date, e.description, e.is_non_working FROM project_calendar_exceptions e "
    "JOIN project_calendars c ON c.id = e.calendar_id WHERE c.project_id = $1 ORDER BY e.start_date, e.id";
// Newest baseline first, each with the number of task snapshots it holds.
inline constexpr const char* kBaselines =
    "SELECT b.id, b.program_id, b.name, b.created_by_id, b.created_at, "
    "(SELECT COUNT(*) FROM program_baseline_tasks bt WHERE bt.baseline_id = b.id) AS task_count "
    "FROM program_baselines b WHERE b.program_id = $1 ORDER BY b.created_at DESC, b.id";
// Snapshots of all of the program's baselines in one query, grouped by baseline.
inline constexpr const char* kBaselineTasks =
    "SELECT bt.id, bt.baseline_id, bt.task_id, bt.start_date, bt.finish_date, bt.duration_e2, bt.cost_budget_cents "
    "FROM program_baseline_tasks bt JOIN program_baselines b ON b.id = bt.baseline_id WHERE b.program_id = $1 "
    "ORDER BY bt.baseline_id, bt.id";
// For each task, counts how many of its contract items come from revenue contracts and how many
// from any other; a null classification counts in cost_count because the CASE falls to ELSE. Tasks
// without assignments have no row.
inline constexpr const char* kTaskSovSummary =
    "SELECT a.task_id, SUM(CASE WHEN c.contract_classification = 'revenue' THEN 1 ELSE 0 END) AS revenue_count, "
    "SUM(CASE WHEN c.contract_classification = 'revenue' THEN 0 ELSE 1 END) AS cost_count "
    "FROM program_task_sov_assignments a JOIN contract_schedule_items s ON s.id = a.schedule_item_id "
    "JOIN contracts c ON c.id = s.contract_id WHERE a.program_id = $1 GROUP BY a.task_id ORDER BY a.task_id";
// Organisation $2 always, plus every organisation linked to project $1, each listed once.
inline constexpr const char* kProjectOrganisations =
    "SELECT o.id, o.name FROM organisations o WHERE o.id = $2 OR o.id IN "
    "(SELECT organisation_id FROM project_organisations WHERE project_id = $1) ORDER BY LOWER(o.name), o.id";

}  // namespace vanoku::program::sql

namespace vanoku::program::sql {

// ---- saved views and baselines
inline constexpr const char* kViews =
    "SELECT id, program_id, name, filter_config, column_config, created_by_user_id, created_at FROM program_saved_views "
    "WHERE program_id = $1 ORDER BY LOWER(name), id";
// One saved view, only within program $2.
inline constexpr const char* kViewById =
    "SELECT id, program_id, name, filter_config, column_config, created_by_user_id, created_at FROM program_saved_views "
    "WHERE id = $1 AND program_id = $2";
// No statement here updates a view; a view is only inserted or deleted whole.
inline constexpr const char* kInsertView =
    "INSERT INTO program_saved_views (id, program_id, name, filter_config, column_config, created_by_user_id, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
inline constexpr const char* kDeleteView = "DELETE FROM program_saved_views WHERE id = $1 AND program_id = $2";
// The baseline row; kSnapshotTasks then fills in its tasks, each snapshot id made from the
// baseline id, a dash and the task id.
inline constexpr const char* kInsertBaseline =
    "INSERT INTO program_baselines (id, program_id, name, created_by_id, created_at) VALUES ($1, $2, $3, $4, $5)";
// Every task of the program as it stands, copied into the baseline $1.
inline constexpr const char* kSnapshotTasks =
    "INSERT INTO program_baseline_tasks (id, baseline_id, task_id, start_date, finish_date, duration_e2, cost_budget_cents) "
    "SELECT CAST($1 AS TEXT) || '-' || id, $1, id, start_date, finish_date, duration_e2, cost_budget_cents FROM program_tasks "
    "WHERE program_id = $2";
// Id and name of a baseline, only within program $2.
inline constexpr const char* kBaselineById = "SELECT id, name FROM program_baselines WHERE id = $1 AND program_id = $2";
inline constexpr const char* kDeleteBaseline = "DELETE FROM program_baselines WHERE id = $1 AND program_id = $2";
// One baseline's snapshots, ordered by their composed id.
inline constexpr const char* kTasksOfBaseline =
    "SELECT id, baseline_id, task_id, start_date, finish_date, duration_e2, cost_budget_cents FROM program_baseline_tasks "
    "WHERE baseline_id = $1 ORDER BY id";

// ---- calendars
inline constexpr const char* kCalendarById = "WHERE id = $1 AND project_id = $2";
// $7 fills both created_at and updated_at.
inline constexpr const char* kInsertCalendar =
    "INSERT INTO project_calendars (id, organisation_id, project_id, name, is_default, working_pattern, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
// Writes the name, the pattern and the default flag together, within project $6.
inline constexpr const char* kUpdateCalendar =
    "UPDATE project_calendars SET name = $1, working_pattern = $2, is_default = $3, updated_at = $4 WHERE id = $5 AND project_id = $6";
// Every other calendar of the project loses the default flag, so when $2 is the calendar just made
// default, only that one stays default.
inline constexpr const char* kClearDefaultCalendar = "UPDATE project_calendars SET is_default = 0 WHERE project_id = $1 AND id <> $2";
// Deletes only within the project.
inline constexpr const char* kDeleteCalendar = "DELETE FROM project_calendars WHERE id = $1 AND project_id = $2";
// One calendar's exceptions, in date order.
inline constexpr const char* kCalendarExceptions =
    "SELECT id, calendar_id, start_date, end_date, description, is_non_working FROM project_calendar_exceptions "
    "WHERE calendar_id = $1 ORDER BY start_date, id";
// Exceptions carry only created_at, and kUpdateException writes no stamp.
inline constexpr const char* kInsertException =
    "INSERT INTO project_calendar_exceptions (id, calendar_id, start_date, end_date, description, is_non_working, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// Scoped by calendar, so an exception id from another calendar changes nothing.
inline constexpr const char* kUpdateException =
    "UPDATE project_calendar_exceptions SET start_date = $1, end_date = $2, description = $3, is_non_working = $4 "
    "WHERE id = $5 AND calendar_id = $6";
inline constexpr const char* kDeleteException = "DELETE FROM project_calendar_exceptions WHERE id = $1 AND calendar_id = $2";

}  // namespace vanoku::program::sql

namespace vanoku::program::sql {

// ---- cashflow
// A task of a program of the project ($2), by id ($1).
inline constexpr const char* kTaskInProject =
    "SELECT t.id, t.program_id, t.name, t.start_date, t.finish_date, p.folder_id FROM program_tasks t "
    "JOIN programs p ON p.id = t.program_id WHERE t.id = $1 AND p.project_id = $2";
// A task's contract item assignments, each with the item's contract, classification, description,
// budget code and total, in the order they were made.
inline constexpr const char* kSovAssignments =
    "SELECT a.id, a.task_id, a.schedule_item_id, a.distribution_method, s.contract_id, c.contract_classification, "
    "s.description, s.budget_code, s.total_cents FROM program_task_sov_assignments a "
    "JOIN contract_schedule_items s ON s.id = a.schedule_item_id JOIN contracts c ON c.id = s.contract_id "
    "WHERE a.task_id = $1 ORDER BY a.created_at, a.id";
// program_id is stored beside the task, so the project-wide spread queries join programs directly
// on it.
inline constexpr const char* kInsertSov =
    "INSERT INTO program_task_sov_assignments (id, task_id, program_id, schedule_item_id, distribution_method, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
// Only the distribution method can change; the schedule item stays fixed.
inline constexpr const char* kUpdateSov =
    "UPDATE program_task_sov_assignments SET distribution_method = $1 WHERE id = $2 AND task_id = $3";
// Scoped by task.
inline constexpr const char* kDeleteSov = "DELETE FROM program_task_sov_assignments WHERE id = $1 AND task_id = $2";
// A schedule line (not a section) of a contract of the project.
inline constexpr const char* kScheduleItemInProject =
    "SELECT s.id FROM contract_schedule_items s JOIN contracts c ON c.id = s.contract_id "
    "WHERE s.id = $1 AND c.project_id = $2 AND s.type = 'item'";
// An assignment names either a budget or a forecast line. The budget comes from budget_id, or else
// from the line's budget, and the total comes from the line, or else from the budget's forecast.
// The inner join to budgets drops a row when neither gives a budget.
inline constexpr const char* kFtcAssignments =
    "SELECT a.id, a.task_id, a.budget_id AS own_budget_id, a.budget_line_item_id, a.distribution_method, "
    "COALESCE(a.budget_id, l.budget_id) AS budget_id, b.budget_code, b.description AS budget_description, "
    "l.description AS line_description, COALESCE(l.total_cents, b.forecast_cents) AS total_cents "
    "FROM program_task_ftc_assignments a LEFT JOIN budget_line_items l ON l.id = a.budget_line_item_id "
    "JOIN budgets b ON b.id = COALESCE(a.budget_id, l.budget_id) WHERE a.task_id = $1 ORDER BY a.created_at, a.id";
// $4 is the line and $5 the budget; kFtcAssignments reads whichever is set.
inline constexpr const char* kInsertFtc =
    "INSERT INTO program_task_ftc_assignments (id, task_id, program_id, budget_line_item_id, budget_id, distribution_method, "
    "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)";
// As with kUpdateSov, only the method changes.
inline constexpr const char* kUpdateFtc =
    "UPDATE program_task_ftc_assignments SET distribution_method = $1 WHERE id = $2 AND task_id = $3";
// Scoped by task.
inline constexpr const char* kDeleteFtc = "DELETE FROM program_task_ftc_assignments WHERE id = $1 AND task_id = $2";
// Confirms that a budget belongs to the project.
inline constexpr const char* kBudgetInProject = "SELECT id FROM budgets WHERE id = $1 AND project_id = $2";
// Only forecast lines of the project's budgets qualify.
inline constexpr const char* kForecastLineInProject =
    "SELECT l.id FROM budget_line_items l JOIN budgets b ON b.id = l.budget_id "
    "WHERE l.id = $1 AND b.project_id = $2 AND l.line_type = 'forecast'";

// The project's contracts ($1) the user may see: not private unless $2 is 1.
inline constexpr const char* kProjectContracts =
    "SELECT id, title, contract_number, contract_classification FROM contracts WHERE project_id = $1 "
    "AND (is_private = 0 OR CAST($2 AS INTEGER) = 1) ORDER BY contract_classification DESC, contract_number, id";
// Schedule lines of every contract of the project, with sections excluded, in each contract's own
// order.
inline constexpr const char* kProjectScheduleItems =
    "SELECT s.id, s.contract_id, s.item_number, s.description, s.budget_code, s.total_cents FROM contract_schedule_items s "
    "JOIN contracts c ON c.id = s.contract_id WHERE c.project_id = $1 AND s.type = 'item' "
    "ORDER BY s.contract_id, s.sort_order, s.id";
// is_forecast_auto is sent alongside the forecast total.
inline constexpr const char* kProjectBudgets =
    "SELECT id, budget_code, description, forecast_cents, is_forecast_auto FROM budgets WHERE project_id = $1 "
    "ORDER BY budget_code, id";
// Forecast lines of all of the project's budgets, in each budget's own order.
inline constexpr const char* kProjectForecastLines =
    "SELECT l.id, l.budget_id, l.description, l.total_cents FROM budget_line_items l JOIN budgets b ON b.id = l.budget_id "
    "WHERE b.project_id = $1 AND l.line_type = 'forecast' ORDER BY l.budget_id, l.sort_order, l.id";

// Every assignment of the project's programs with its task's dates.
inline constexpr const char* kProjectSovSpread =
    "SELECT a.schedule_item_id, a.distribution_method, t.id AS task_id, t.name AS task_name, t.start_date, t.finish_date, "
    "p.folder_id FROM program_task_sov_assignments a JOIN program_tasks t ON t.id = a.task_id "
    "JOIN programs p ON p.id = a.program_id WHERE p.project_id = $1 ORDER BY a.created_at, a.id";
// The budget counterpart of kProjectSovSpread: each row carries budget_id and budget_line_item_id
// as stored, with its task's name and dates and its program's folder.
inline constexpr const char* kProjectFtcSpread =
    "SELECT a.budget_id, a.budget_line_item_id, a.distribution_method, t.id AS task_id, t.name AS task_name, t.start_date, "
    "t.finish_date, p.folder_id FROM program_task_ftc_assignments a JOIN program_tasks t ON t.id = a.task_id "
    "JOIN programs p ON p.id = a.program_id WHERE p.project_id = $1 ORDER BY a.created_at, a.id";
// The organisation's projects, by name ignoring case.
inline constexpr const char* kOrganisationProjects =
    "SELECT id, name FROM projects WHERE organisation_id = $1 ORDER BY LOWER(name), id";

}  // namespace vanoku::program::sql
