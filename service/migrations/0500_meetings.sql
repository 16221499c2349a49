-- Meetings and their action items. Meeting types belong to an organisation (offered to every
-- project, switched on per project) or to one project; each carries its agenda template.
CREATE TABLE meeting_types (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  prefix TEXT,
  template_name TEXT,
  -- The agenda template's sections: a JSON array of {id, name, parentId, sortOrder}.
  template_sections TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX meeting_types_organisation ON meeting_types(organisation_id);
CREATE INDEX meeting_types_project ON meeting_types(project_id);

-- Whether an organisation's meeting type is switched on in a project (no row: on).
CREATE TABLE meeting_type_activations (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  meeting_type_id TEXT NOT NULL REFERENCES meeting_types(id) ON DELETE CASCADE,
  is_active INTEGER NOT NULL,
  PRIMARY KEY (project_id, meeting_type_id)
);

-- The last meeting number issued per project and type, raised in the same transaction that
-- inserts the meeting so that numbers never repeat or skip.
CREATE TABLE meeting_counters (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  meeting_type_id TEXT NOT NULL REFERENCES meeting_types(id) ON DELETE CASCADE,
  last_number INTEGER NOT NULL,
  PRIMARY KEY (project_id, meeting_type_id)
);

CREATE TABLE meetings (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  meeting_type_id TEXT NOT NULL REFERENCES meeting_types(id),
  meeting_number INTEGER NOT NULL,
  title TEXT NOT NULL,
  meeting_date TEXT NOT NULL,
  start_time TEXT,
  end_time TEXT,
  location TEXT,
  overview TEXT,
  is_recurring INTEGER NOT NULL DEFAULT 0,
  recurrence_frequency TEXT,
  status TEXT NOT NULL DEFAULT 'awaiting_minutes',
  author_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  author_name TEXT NOT NULL DEFAULT '',
  issued_at TEXT,
  previous_meeting_id TEXT,
  created_at TEXT NOT NULL,
  UNIQUE (project_id, meeting_type_id, meeting_number)
);
CREATE INDEX meetings_project ON meetings(project_id);

CREATE TABLE meeting_attendees (
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  org_user_id TEXT NOT NULL,
  attendance_status TEXT NOT NULL DEFAULT 'distribution',
  PRIMARY KEY (meeting_id, org_user_id)
);

CREATE TABLE meeting_sections (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  parent_id TEXT,
  sort_order TEXT NOT NULL DEFAULT '1'
);
CREATE INDEX meeting_sections_meeting ON meeting_sections(meeting_id);

CREATE TABLE meeting_items (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  section_id TEXT,
  description TEXT NOT NULL,
  responsibility TEXT,
  responsibility_user_id TEXT,
  due_date TEXT,
  priority TEXT,
  status TEXT NOT NULL DEFAULT 'open',
  sort_order TEXT NOT NULL DEFAULT '1',
  source_item_id TEXT,
  previous_description TEXT,
  origin_meeting_number INTEGER,
  created_at TEXT NOT NULL
);
CREATE INDEX meeting_items_meeting ON meeting_items(meeting_id);

CREATE TABLE meeting_item_comments (
  id TEXT PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES meeting_items(id) ON DELETE CASCADE,
  author_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  author_name TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX meeting_item_comments_item ON meeting_item_comments(item_id);

-- Files and references held by a meeting ('meeting', 'attendance', 'photo'), by one of its items
-- ('item') or by an item's comment ('comment').
CREATE TABLE meeting_attachments (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  item_id TEXT,
  comment_id TEXT,
  reference_type TEXT NOT NULL,
  reference_id TEXT,
  file_key TEXT,
  file_name TEXT NOT NULL DEFAULT '',
  file_size BIGINT,
  content_type TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  carry_forward INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX meeting_attachments_meeting ON meeting_attachments(meeting_id);
