-- The project budget: an organisation's cost types and cost codes (a hierarchy), switched on per
-- project; one budget row per budget code ("{costCode}-{costType}") and project with its original
-- and forecast line items; balanced transfers between rows; notes, events, snapshots and the
-- project-wide lock. Money is integer cents; quantities and rates are ten-thousandths.
CREATE TABLE cost_types (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX cost_types_organisation ON cost_types(organisation_id);

CREATE TABLE cost_codes (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  parent_cost_code_id TEXT REFERENCES cost_codes(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT,
  level BIGINT NOT NULL DEFAULT 1,
  sort_order BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX cost_codes_organisation ON cost_codes(organisation_id);
CREATE INDEX cost_codes_parent ON cost_codes(parent_cost_code_id);

-- A cost type or cost code of the organisation switched on in a project (no row: off). kind is
-- 'cost-type' or 'cost-code'.
CREATE TABLE budget_catalogue_activations (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  is_active INTEGER NOT NULL,
  PRIMARY KEY (project_id, kind, entry_id)
);

CREATE TABLE budgets (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  budget_code TEXT NOT NULL,
  cost_code_id TEXT REFERENCES cost_codes(id) ON DELETE SET NULL,
  cost_type_id TEXT REFERENCES cost_types(id) ON DELETE SET NULL,
  description TEXT NOT NULL,
  currency TEXT NOT NULL DEFAULT 'AUD',
  original_cents BIGINT NOT NULL DEFAULT 0,
  modifications_cents BIGINT NOT NULL DEFAULT 0,
  approved_hcvs_cents BIGINT NOT NULL DEFAULT 0,
  committed_cents BIGINT NOT NULL DEFAULT 0,
  actual_cents BIGINT NOT NULL DEFAULT 0,
  pending_cents BIGINT NOT NULL DEFAULT 0,
  forecast_cents BIGINT NOT NULL DEFAULT 0,
  direct_cents BIGINT NOT NULL DEFAULT 0,
  forecast_final_cents BIGINT NOT NULL DEFAULT 0,
  gain_loss_cents BIGINT NOT NULL DEFAULT 0,
  is_forecast_auto INTEGER NOT NULL DEFAULT 1,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  updated_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (project_id, budget_code)
);

-- line_type is 'original' or 'forecast'; siblings ordered by sort_order.
CREATE TABLE budget_line_items (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  line_type TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  quantity_e4 BIGINT NOT NULL,
  unit TEXT,
  rate_e4 BIGINT NOT NULL,
  total_cents BIGINT NOT NULL,
  linked_contract_id TEXT REFERENCES contracts(id) ON DELETE SET NULL,
  linked_schedule_item_id TEXT,
  is_auto_generated INTEGER NOT NULL DEFAULT 0,
  sort_order BIGINT NOT NULL DEFAULT 0,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX budget_line_items_budget ON budget_line_items(budget_id, line_type, sort_order);

-- A transfer: one debit entry on the source row and one credit entry of the same amount on the
-- destination row, written together.
CREATE TABLE budget_modifications (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  transfer_reference TEXT,
  transfer_date TEXT NOT NULL,
  note TEXT,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX budget_modifications_project ON budget_modifications(project_id);

CREATE TABLE budget_modification_entries (
  modification_id TEXT NOT NULL REFERENCES budget_modifications(id) ON DELETE CASCADE,
  budget_id TEXT NOT NULL REFERENCES budgets(id),
  direction TEXT NOT NULL,
  amount_cents BIGINT NOT NULL,
  PRIMARY KEY (modification_id, direction)
);
CREATE INDEX budget_modification_entries_budget ON budget_modification_entries(budget_id);

CREATE TABLE budget_notes (
  id TEXT PRIMARY KEY,
  budget_id TEXT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  note TEXT NOT NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX budget_notes_budget ON budget_notes(budget_id);

CREATE TABLE budget_events (
  id TEXT PRIMARY KEY,
  budget_id TEXT REFERENCES budgets(id) ON DELETE SET NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX budget_events_project ON budget_events(project_id, created_at);

-- One row per project while its budget is locked.
CREATE TABLE budget_locks (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  locked_at TEXT NOT NULL,
  locked_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL
);

CREATE TABLE budget_snapshots (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  description TEXT,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX budget_snapshots_project ON budget_snapshots(project_id);

CREATE TABLE budget_snapshot_entries (
  snapshot_id TEXT NOT NULL REFERENCES budget_snapshots(id) ON DELETE CASCADE,
  budget_id TEXT NOT NULL,
  budget_code TEXT NOT NULL,
  description TEXT NOT NULL,
  currency TEXT NOT NULL,
  original_cents BIGINT NOT NULL,
  modifications_cents BIGINT NOT NULL,
  approved_hcvs_cents BIGINT NOT NULL,
  committed_cents BIGINT NOT NULL,
  actual_cents BIGINT NOT NULL,
  pending_cents BIGINT NOT NULL,
  forecast_cents BIGINT NOT NULL,
  direct_cents BIGINT NOT NULL,
  forecast_final_cents BIGINT NOT NULL,
  gain_loss_cents BIGINT NOT NULL,
  is_forecast_auto INTEGER NOT NULL,
  PRIMARY KEY (snapshot_id, budget_id)
);
