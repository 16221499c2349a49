-- Review workflows: templates (an organisation's, switched on per project, and a project's own),
-- workflows started on a record, their step instances, participants, answers and activity. A
-- workflow serves one record (record_type, record_id); an answer is unique per step and person.
CREATE TABLE workflow_templates (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  template_type TEXT NOT NULL DEFAULT 'progress_claim',
  steps TEXT NOT NULL CHECK (json_valid(steps)),
  date_created TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX workflow_templates_owner ON workflow_templates(organisation_id, project_id);

-- An organisation's template switched on for one project; no row: off.
CREATE TABLE workflow_template_activations (
  id TEXT PRIMARY KEY,
  workflow_template_id TEXT NOT NULL REFERENCES workflow_templates(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  date_created TEXT NOT NULL,
  UNIQUE (workflow_template_id, project_id)
);

CREATE TABLE workflows (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  template_id TEXT REFERENCES workflow_templates(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  description TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  outcome TEXT,
  workflow_type TEXT NOT NULL,
  record_type TEXT NOT NULL,
  record_id TEXT NOT NULL,
  contract_id TEXT,
  created_by_user_id TEXT NOT NULL REFERENCES users(id),
  date_created TEXT NOT NULL,
  date_started TEXT,
  date_completed TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX workflows_record ON workflows(record_type, record_id);
CREATE INDEX workflows_project ON workflows(project_id);

CREATE TABLE workflow_documents (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
  document_id TEXT NOT NULL REFERENCES document_files(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  date_added TEXT NOT NULL
);
CREATE INDEX workflow_documents_workflow ON workflow_documents(workflow_id);

CREATE TABLE workflow_step_instances (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
  template_step_id TEXT,
  name TEXT NOT NULL,
  description TEXT,
  step_order INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  is_required INTEGER NOT NULL DEFAULT 1,
  allow_parallel INTEGER NOT NULL DEFAULT 0,
  outcome TEXT,
  decided_by TEXT,
  date_started TEXT,
  date_completed TEXT,
  date_created TEXT NOT NULL,
  UNIQUE (workflow_id, step_order)
);

CREATE TABLE workflow_participants (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL REFERENCES workflow_step_instances(id) ON DELETE CASCADE,
  organisation_user_id TEXT NOT NULL REFERENCES organisation_members(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL,
  role TEXT,
  type TEXT NOT NULL DEFAULT 'reviewer',
  is_required INTEGER NOT NULL DEFAULT 1,
  date_added TEXT NOT NULL,
  UNIQUE (step_id, organisation_user_id)
);
CREATE INDEX workflow_participants_workflow ON workflow_participants(workflow_id);

CREATE TABLE workflow_cc_recipients (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
  user_id TEXT,
  organisation_id TEXT,
  email TEXT,
  date_added TEXT NOT NULL
);

CREATE TABLE workflow_responses (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL REFERENCES workflow_step_instances(id) ON DELETE CASCADE,
  reviewer_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  status TEXT NOT NULL,
  comments TEXT,
  response_attachments TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(response_attachments)),
  date_responded TEXT NOT NULL,
  date_created TEXT NOT NULL,
  UNIQUE (step_id, reviewer_id)
);
CREATE INDEX workflow_responses_workflow ON workflow_responses(workflow_id);

CREATE TABLE workflow_activity (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL REFERENCES workflows(id) ON DELETE CASCADE,
  user_id TEXT,
  position INTEGER NOT NULL,
  action TEXT NOT NULL,
  description TEXT NOT NULL,
  metadata TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(metadata)),
  date_created TEXT NOT NULL
);
CREATE INDEX workflow_activity_workflow ON workflow_activity(workflow_id, position);
