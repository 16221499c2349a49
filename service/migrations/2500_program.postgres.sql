-- The program of works: folders (with permission grants by template that reach every subfolder
-- and program inside), programs, their tasks and dependencies, the project's working-time
-- calendars with exceptions, saved views, revisions (a draft per user is kept for recovery),
-- baselines, and the schedule-of-values and forecast items spread over tasks for the cashflow.
-- Durations are hundredths of a working day; money is integer cents; dates are YYYY-MM-DD.
CREATE TABLE program_folders (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  parent_folder_id TEXT REFERENCES program_folders(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  -- The chain of folder ids from the root, "/{id}/{id}/": a subtree is every path with this prefix.
  path TEXT NOT NULL,
  level BIGINT NOT NULL DEFAULT 0,
  created_by_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX program_folders_project ON program_folders(project_id, parent_folder_id);

CREATE TABLE program_folder_permissions (
  id TEXT PRIMARY KEY,
  folder_id TEXT NOT NULL REFERENCES program_folders(id) ON DELETE CASCADE,
  permission_template_id TEXT NOT NULL REFERENCES permission_templates(id) ON DELETE CASCADE,
  permissions JSONB NOT NULL DEFAULT '[]',
  granted_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  date_granted TEXT NOT NULL,
  UNIQUE (folder_id, permission_template_id)
);

CREATE TABLE project_calendars (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  working_pattern JSONB NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX project_calendars_project ON project_calendars(project_id);

CREATE TABLE project_calendar_exceptions (
  id TEXT PRIMARY KEY,
  calendar_id TEXT NOT NULL REFERENCES project_calendars(id) ON DELETE CASCADE,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  description TEXT,
  is_non_working INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE INDEX project_calendar_exceptions_calendar ON project_calendar_exceptions(calendar_id);

CREATE TABLE programs (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  folder_id TEXT REFERENCES program_folders(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  description TEXT,
  project_start_date TEXT,
  status_date TEXT,
  default_calendar_id TEXT REFERENCES project_calendars(id) ON DELETE SET NULL,
  default_scheduling_mode TEXT NOT NULL DEFAULT 'auto',
  critical_path_threshold BIGINT NOT NULL DEFAULT 0,
  settings JSONB NOT NULL DEFAULT '{}',
  created_by_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX programs_project ON programs(project_id, folder_id);

-- parent_id names a task of the same program (checked by the service: a save batch may name a
-- parent created in the same batch).
CREATE TABLE program_tasks (
  id TEXT PRIMARY KEY,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  parent_id TEXT,
  name TEXT NOT NULL DEFAULT '',
  duration_e2 BIGINT NOT NULL DEFAULT 100,
  is_estimated INTEGER NOT NULL DEFAULT 1,
  start_date TEXT,
  finish_date TEXT,
  completion_percent BIGINT NOT NULL DEFAULT 0,
  scheduling_mode TEXT NOT NULL DEFAULT 'auto',
  constraint_type TEXT NOT NULL DEFAULT 'asap',
  constraint_date TEXT,
  deadline TEXT,
  calendar_id TEXT REFERENCES project_calendars(id) ON DELETE SET NULL,
  priority BIGINT NOT NULL DEFAULT 500,
  resources JSONB NOT NULL DEFAULT '[]',
  notes TEXT,
  sort_order TEXT NOT NULL DEFAULT '0',
  outline_level BIGINT NOT NULL DEFAULT 0,
  bar_style JSONB,
  location_id TEXT,
  cost_budget_cents BIGINT NOT NULL DEFAULT 0,
  cost_actual_cents BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX program_tasks_program ON program_tasks(program_id);

CREATE TABLE program_dependencies (
  id TEXT PRIMARY KEY,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  from_task_id TEXT NOT NULL REFERENCES program_tasks(id) ON DELETE CASCADE,
  to_task_id TEXT NOT NULL REFERENCES program_tasks(id) ON DELETE CASCADE,
  type TEXT NOT NULL DEFAULT 'fs',
  lag_days BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX program_dependencies_program ON program_dependencies(program_id);

CREATE TABLE program_saved_views (
  id TEXT PRIMARY KEY,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  filter_config JSONB NOT NULL,
  column_config JSONB,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX program_saved_views_program ON program_saved_views(program_id);

-- Every save is a revision; an auto-saved draft (is_draft 1, revision_number 0) is kept per user
-- until that user saves, holding the unsaved batch in change_detail.
CREATE TABLE program_revisions (
  id TEXT PRIMARY KEY,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  revision_number BIGINT NOT NULL,
  user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  saved_at TEXT NOT NULL,
  change_summary TEXT NOT NULL DEFAULT '',
  change_detail JSONB NOT NULL DEFAULT '[]',
  is_draft INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX program_revisions_program ON program_revisions(program_id, is_draft);

CREATE TABLE program_baselines (
  id TEXT PRIMARY KEY,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_by_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX program_baselines_program ON program_baselines(program_id);

CREATE TABLE program_baseline_tasks (
  id TEXT PRIMARY KEY,
  baseline_id TEXT NOT NULL REFERENCES program_baselines(id) ON DELETE CASCADE,
  task_id TEXT NOT NULL REFERENCES program_tasks(id) ON DELETE CASCADE,
  start_date TEXT,
  finish_date TEXT,
  duration_e2 BIGINT NOT NULL,
  cost_budget_cents BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX program_baseline_tasks_baseline ON program_baseline_tasks(baseline_id);

-- distribution_method: 'linear', 'back_loaded' or 's_curve'.
CREATE TABLE program_task_sov_assignments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES program_tasks(id) ON DELETE CASCADE,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  schedule_item_id TEXT NOT NULL REFERENCES contract_schedule_items(id) ON DELETE CASCADE,
  distribution_method TEXT NOT NULL DEFAULT 'linear',
  created_at TEXT NOT NULL,
  UNIQUE (task_id, schedule_item_id)
);
CREATE INDEX program_task_sov_assignments_program ON program_task_sov_assignments(program_id);

-- Either a forecast line of a budget row or the automatic forecast of the row itself.
CREATE TABLE program_task_ftc_assignments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES program_tasks(id) ON DELETE CASCADE,
  program_id TEXT NOT NULL REFERENCES programs(id) ON DELETE CASCADE,
  budget_line_item_id TEXT REFERENCES budget_line_items(id) ON DELETE CASCADE,
  budget_id TEXT REFERENCES budgets(id) ON DELETE CASCADE,
  distribution_method TEXT NOT NULL DEFAULT 'linear',
  created_at TEXT NOT NULL
);
CREATE INDEX program_task_ftc_assignments_program ON program_task_ftc_assignments(program_id);
