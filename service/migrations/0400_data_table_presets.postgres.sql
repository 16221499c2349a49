-- Saved views of the shared data table: a named configuration (sorting, filters, grouping, column
-- visibility) of one table, kept for its author (scope 'user'), an organisation or a project.
CREATE TABLE data_table_presets (
  id TEXT PRIMARY KEY,
  table_key TEXT NOT NULL,
  name TEXT NOT NULL,
  scope TEXT NOT NULL CHECK (scope IN ('user', 'organisation', 'project')),
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  organisation_id TEXT REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  config JSONB NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX data_table_presets_user ON data_table_presets(table_key, user_id);
CREATE INDEX data_table_presets_organisation ON data_table_presets(table_key, organisation_id);
CREATE INDEX data_table_presets_project ON data_table_presets(table_key, project_id);
