-- Contracts: the catalogues of an organisation (contract types, statuses and tax rates, switched
-- on per project), the contracts of a project with their numbering counters, and each contract's
-- schedule of values. Money is integer cents; percentages are hundredths of a percent point
-- (10.5% is 1050); quantities and rates are ten-thousandths (four decimal places).
CREATE TABLE contract_types (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  prefix TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX contract_types_organisation ON contract_types(organisation_id);

CREATE TABLE contract_statuses (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  style TEXT NOT NULL DEFAULT 'default',
  is_system_status INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX contract_statuses_organisation ON contract_statuses(organisation_id);

CREATE TABLE tax_rates (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  rate_hundredths BIGINT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  description TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX tax_rates_organisation ON tax_rates(organisation_id);

-- An organisation's catalogue entry switched on in a project (no row: off). kind is
-- 'contract-types', 'contract-statuses' or 'tax-rates'.
CREATE TABLE contract_catalogue_activations (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  is_active INTEGER NOT NULL,
  PRIMARY KEY (project_id, kind, entry_id)
);

-- The last number given per project and contract type, raised in the transaction that inserts
-- the contract so that concurrent creations queue on it.
CREATE TABLE contract_counters (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  contract_type_id TEXT NOT NULL REFERENCES contract_types(id) ON DELETE CASCADE,
  last_number BIGINT NOT NULL,
  PRIMARY KEY (project_id, contract_type_id)
);

CREATE TABLE contracts (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  contract_number TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT,
  contract_type_id TEXT NOT NULL REFERENCES contract_types(id),
  contract_status_id TEXT NOT NULL REFERENCES contract_statuses(id),
  contracted_organisation_id TEXT NOT NULL REFERENCES organisations(id),
  start_date TEXT,
  contract_execution_date TEXT,
  estimated_completion_date TEXT,
  actual_completion_date TEXT,
  total_contract_value_cents BIGINT,
  contract_currency TEXT NOT NULL DEFAULT 'AUD',
  retention_basis TEXT,
  retention_max_value BIGINT,
  retention_initial_rate BIGINT,
  retention_variation_basis TEXT,
  retention_variation_max_value BIGINT,
  retention_variation_initial_rate BIGINT,
  retention_release_min_approval BIGINT,
  retention_release_initial_amount BIGINT,
  warranty_period_months BIGINT,
  payment_terms TEXT,
  payment_terms_days BIGINT,
  claim_starting_number BIGINT NOT NULL DEFAULT 1,
  notes TEXT,
  contract_classification TEXT NOT NULL DEFAULT 'cost',
  progress_claim_frequency TEXT NOT NULL DEFAULT 'monthly',
  is_private INTEGER NOT NULL DEFAULT 0,
  email_notifications_enabled INTEGER NOT NULL DEFAULT 1,
  cross_organisation_access_enabled INTEGER NOT NULL DEFAULT 1,
  allow_claiming_unapproved_variations INTEGER NOT NULL DEFAULT 0,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  last_modified_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (project_id, contract_number)
);
CREATE INDEX contracts_project ON contracts(project_id);

-- The priced breakdown of a contract: sections and items in a tree (parent_id names a section of
-- the same contract), siblings ordered by sort_order (a fractional key).
CREATE TABLE contract_schedule_items (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  parent_id TEXT,
  item_number TEXT NOT NULL DEFAULT '',
  level BIGINT NOT NULL DEFAULT 0,
  description TEXT NOT NULL,
  budget_code TEXT,
  quantity_e4 BIGINT,
  rate_e4 BIGINT,
  unit_of_measure TEXT,
  total_cents BIGINT,
  tax_rate_id TEXT,
  sort_order DOUBLE PRECISION NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX contract_schedule_items_contract ON contract_schedule_items(contract_id);

CREATE TABLE contract_events (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX contract_events_contract ON contract_events(contract_id);
