-- The document register: the catalogue of document types, statuses and disciplines (an
-- organisation's entries, switched on per project, and a project's own), and one register entry
-- per stored document. Entries of one project that share a document number form a revision
-- chain; chain_position orders the registered members (the highest is the latest) and is null
-- while a document is temporary.
CREATE TABLE document_types (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  date_created TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX document_types_owner ON document_types(organisation_id, project_id);

CREATE TABLE document_statuses (
  id TEXT PRIMARY KEY,
  organisation_id TEXT REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  style TEXT NOT NULL DEFAULT 'default',
  date_created TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX document_statuses_owner ON document_statuses(organisation_id, project_id);

CREATE TABLE document_disciplines (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  date_created TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX document_disciplines_owner ON document_disciplines(organisation_id, project_id);

-- An organisation's entry switched on (is_active 1) or off for one project; no row: on.
CREATE TABLE document_catalogue_activations (
  entry_id TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  is_active INTEGER NOT NULL,
  date_created TEXT NOT NULL,
  PRIMARY KEY (entry_id, project_id)
);

CREATE TABLE document_register (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL UNIQUE REFERENCES document_files(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  document_number TEXT NOT NULL,
  title TEXT NOT NULL,
  revision TEXT NOT NULL,
  revision_date TEXT,
  type_id TEXT REFERENCES document_types(id),
  status_id TEXT REFERENCES document_statuses(id),
  discipline_id TEXT REFERENCES document_disciplines(id),
  type TEXT,
  status TEXT,
  discipline TEXT,
  notes TEXT NOT NULL DEFAULT '',
  registered INTEGER NOT NULL DEFAULT 0,
  chain_position INTEGER,
  author_organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  author_user_id TEXT,
  uploaded_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  obsolete INTEGER NOT NULL DEFAULT 0,
  date_modified TEXT NOT NULL,
  date_created TEXT NOT NULL
);
CREATE UNIQUE INDEX document_register_chain ON document_register(project_id, document_number, chain_position);
-- A label names one registered revision of its chain: two registrations racing for one label cannot
-- both keep it (the later one retries and takes the next label).
CREATE UNIQUE INDEX document_register_label ON document_register(project_id, document_number, revision) WHERE registered = 1;
CREATE INDEX document_register_project ON document_register(project_id, registered);
