-- Observations: hazards, defects and non-conformances of a project, numbered per project ("OBS-{n}"),
-- raised standalone or from a record (an inspection item names itself as the source). An inspection
-- cannot close while an observation raised from one of its items is open.
CREATE TABLE observations (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  observation_number INTEGER NOT NULL,
  observation_type_id TEXT,
  description TEXT NOT NULL,
  priority TEXT NOT NULL DEFAULT 'medium',
  status TEXT NOT NULL DEFAULT 'open',
  location_id TEXT REFERENCES inspection_locations(id),
  source_type TEXT,
  source_id TEXT,
  assigned_to_org_id TEXT,
  assigned_to_user_id TEXT,
  due_date TEXT,
  raised_by_id TEXT NOT NULL,
  raised_at TEXT NOT NULL,
  closed_by_id TEXT,
  closed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (project_id, observation_number)
);
CREATE INDEX observations_source ON observations(source_type, source_id);
