-- Inspections: the project's location tree, categories and templates of organisations and projects,
-- plans, inspections with their items copied from the template, the answers' trail, photos,
-- attachments and signatures.
CREATE TABLE inspection_locations (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  parent_id TEXT REFERENCES inspection_locations(id),
  name TEXT NOT NULL,
  sort_order TEXT NOT NULL DEFAULT '0',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX inspection_locations_project ON inspection_locations(project_id, parent_id);

CREATE TABLE inspection_categories (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT REFERENCES projects(id),
  name TEXT NOT NULL,
  description TEXT,
  colour TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX inspection_categories_owner ON inspection_categories(organisation_id, project_id);

-- A row switches an organisation category on for the project.
CREATE TABLE inspection_category_activations (
  id TEXT PRIMARY KEY,
  category_id TEXT NOT NULL REFERENCES inspection_categories(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  date_created TEXT NOT NULL,
  UNIQUE (category_id, project_id)
);

CREATE TABLE inspection_templates (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT REFERENCES projects(id),
  name TEXT NOT NULL,
  category_id TEXT NOT NULL REFERENCES inspection_categories(id),
  description TEXT,
  version INTEGER NOT NULL DEFAULT 1,
  source_template_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX inspection_templates_owner ON inspection_templates(organisation_id, project_id);

CREATE TABLE inspection_template_sections (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES inspection_templates(id),
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE INDEX inspection_template_sections_template ON inspection_template_sections(template_id);

CREATE TABLE inspection_template_items (
  id TEXT PRIMARY KEY,
  section_id TEXT NOT NULL REFERENCES inspection_template_sections(id),
  template_id TEXT NOT NULL REFERENCES inspection_templates(id),
  label TEXT NOT NULL,
  type TEXT NOT NULL,
  -- The choices of a select item: a JSON array of strings.
  options TEXT,
  responsible_org_id TEXT,
  is_required INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL
);
CREATE INDEX inspection_template_items_template ON inspection_template_items(template_id);

CREATE TABLE inspection_plans (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  template_id TEXT NOT NULL REFERENCES inspection_templates(id),
  name TEXT NOT NULL,
  plan_type TEXT NOT NULL,
  frequency TEXT,
  day_of_week INTEGER,
  start_date TEXT,
  end_date TEXT,
  location_id TEXT REFERENCES inspection_locations(id),
  inspector_org_id TEXT NOT NULL,
  default_inspector_id TEXT,
  submission_mode TEXT NOT NULL DEFAULT 'shared',
  is_active INTEGER NOT NULL DEFAULT 1,
  owner_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX inspection_plans_project ON inspection_plans(project_id);

CREATE TABLE inspection_plan_locations (
  plan_id TEXT NOT NULL REFERENCES inspection_plans(id),
  location_id TEXT NOT NULL REFERENCES inspection_locations(id),
  created_at TEXT NOT NULL,
  PRIMARY KEY (plan_id, location_id)
);

CREATE TABLE inspection_plan_due_dates (
  id TEXT PRIMARY KEY,
  plan_id TEXT NOT NULL REFERENCES inspection_plans(id),
  location_id TEXT NOT NULL REFERENCES inspection_locations(id),
  due_date TEXT,
  program_task_id TEXT,
  offset_days INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (plan_id, location_id)
);

CREATE TABLE inspections (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  plan_id TEXT REFERENCES inspection_plans(id),
  template_id TEXT NOT NULL REFERENCES inspection_templates(id),
  template_version INTEGER NOT NULL,
  template_name TEXT NOT NULL,
  location_id TEXT REFERENCES inspection_locations(id),
  name TEXT,
  status TEXT NOT NULL DEFAULT 'in_progress',
  inspector_id TEXT,
  due_date TEXT,
  completed_at TEXT,
  completed_by_id TEXT,
  closed_at TEXT,
  closed_by_id TEXT,
  notes TEXT,
  created_by_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX inspections_project ON inspections(project_id, status);
CREATE INDEX inspections_plan ON inspections(plan_id, location_id);

-- Each status change of an inspection, with the signature given for it (completing, closing).
CREATE TABLE inspection_status_changes (
  id TEXT PRIMARY KEY,
  inspection_id TEXT NOT NULL REFERENCES inspections(id),
  from_status TEXT,
  to_status TEXT NOT NULL,
  user_id TEXT NOT NULL,
  signer_name TEXT,
  -- A PNG image of the drawn signature as a data: address.
  signature TEXT,
  changed_at TEXT NOT NULL
);
CREATE INDEX inspection_status_changes_inspection ON inspection_status_changes(inspection_id, changed_at);

-- The template's sections as copied into the inspection.
CREATE TABLE inspection_sections (
  id TEXT PRIMARY KEY,
  inspection_id TEXT NOT NULL REFERENCES inspections(id),
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE INDEX inspection_sections_inspection ON inspection_sections(inspection_id);

CREATE TABLE inspection_items (
  id TEXT PRIMARY KEY,
  inspection_id TEXT NOT NULL REFERENCES inspections(id),
  template_item_id TEXT,
  section_id TEXT REFERENCES inspection_sections(id),
  label TEXT NOT NULL,
  type TEXT NOT NULL,
  options TEXT,
  result TEXT,
  value TEXT,
  notes TEXT,
  responsible_org_id TEXT,
  is_custom INTEGER NOT NULL DEFAULT 0,
  is_required INTEGER NOT NULL DEFAULT 1,
  photo_required INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL,
  completed_at TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX inspection_items_inspection ON inspection_items(inspection_id);

CREATE TABLE inspection_item_activity (
  id TEXT PRIMARY KEY,
  inspection_item_id TEXT NOT NULL REFERENCES inspection_items(id),
  user_id TEXT NOT NULL,
  action TEXT NOT NULL,
  previous_value TEXT,
  new_value TEXT,
  comment TEXT,
  date_created TEXT NOT NULL
);
CREATE INDEX inspection_item_activity_item ON inspection_item_activity(inspection_item_id, date_created);

-- Photos and attachments of items name stored files of the project (or records of other modules).
CREATE TABLE inspection_item_photos (
  id TEXT PRIMARY KEY,
  inspection_item_id TEXT NOT NULL REFERENCES inspection_items(id),
  document_id TEXT NOT NULL,
  file_key TEXT NOT NULL,
  thumbnail_storage_key TEXT,
  file_name TEXT NOT NULL,
  file_size INTEGER,
  content_type TEXT,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX inspection_item_photos_item ON inspection_item_photos(inspection_item_id);

CREATE TABLE inspection_item_attachments (
  id TEXT PRIMARY KEY,
  inspection_item_id TEXT NOT NULL REFERENCES inspection_items(id),
  reference_type TEXT NOT NULL,
  reference_id TEXT,
  file_key TEXT,
  file_name TEXT NOT NULL,
  file_size INTEGER,
  content_type TEXT,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX inspection_item_attachments_item ON inspection_item_attachments(inspection_item_id);
