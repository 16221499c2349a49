-- The retention terms a new contract starts from: one record of the organisation (scope '') and at
-- most one override per project (scope = the project id). Percentages and money in hundredths.
CREATE TABLE contract_retention_defaults (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  scope TEXT NOT NULL,
  retention_basis TEXT,
  retention_max_value BIGINT,
  retention_initial_rate BIGINT,
  retention_variation_basis TEXT,
  retention_variation_max_value BIGINT,
  retention_variation_initial_rate BIGINT,
  retention_release_min_approval BIGINT,
  retention_release_initial_amount BIGINT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (organisation_id, scope)
);
