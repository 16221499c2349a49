-- Project mail: the catalogue of mail types, statuses and responses (an organisation's entries are
-- offered to every project and switched on per project; a project may add its own), the mails with
-- their recipients, attachments and custom field values, and the counters that number them.
CREATE TABLE mail_catalogue (
  id TEXT PRIMARY KEY,
  -- 'type', 'status' or 'response'
  kind TEXT NOT NULL,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  -- the number prefix of a type
  prefix TEXT,
  -- the badge style of a status
  style TEXT NOT NULL DEFAULT 'default',
  created_at TEXT NOT NULL
);
CREATE INDEX mail_catalogue_organisation ON mail_catalogue(organisation_id, kind);
CREATE INDEX mail_catalogue_project ON mail_catalogue(project_id, kind);

-- Whether an organisation's entry is switched on in a project (no row: on).
CREATE TABLE mail_catalogue_activations (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  entry_id TEXT NOT NULL REFERENCES mail_catalogue(id) ON DELETE CASCADE,
  is_active INTEGER NOT NULL,
  PRIMARY KEY (project_id, entry_id)
);

-- The extra fields a mail type asks for.
CREATE TABLE mail_type_fields (
  id TEXT PRIMARY KEY,
  mail_type_id TEXT NOT NULL REFERENCES mail_catalogue(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  field_type TEXT NOT NULL,
  required INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX mail_type_fields_type ON mail_type_fields(mail_type_id);

-- The types offered when replying to or forwarding a mail of a type (none: every type).
CREATE TABLE mail_reply_types (
  mail_type_id TEXT NOT NULL REFERENCES mail_catalogue(id) ON DELETE CASCADE,
  allowed_type_id TEXT NOT NULL REFERENCES mail_catalogue(id) ON DELETE CASCADE,
  PRIMARY KEY (mail_type_id, allowed_type_id)
);

-- The last sequence given per project and type, raised in the transaction that sends the mail so
-- that numbers never repeat or skip.
CREATE TABLE mail_counters (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  mail_type_id TEXT NOT NULL REFERENCES mail_catalogue(id) ON DELETE CASCADE,
  last_number INTEGER NOT NULL,
  PRIMARY KEY (project_id, mail_type_id)
);

CREATE TABLE mails (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  mail_type_id TEXT NOT NULL REFERENCES mail_catalogue(id),
  -- given on sending: "{organisation prefix}-{type prefix}-{sequence}"
  mail_number TEXT,
  sequence_number INTEGER,
  subject TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  is_draft INTEGER NOT NULL DEFAULT 1,
  status_id TEXT REFERENCES mail_catalogue(id) ON DELETE SET NULL,
  response_id TEXT REFERENCES mail_catalogue(id) ON DELETE SET NULL,
  response_date TEXT,
  from_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  from_org_user_id TEXT,
  from_name TEXT NOT NULL DEFAULT '',
  from_email TEXT NOT NULL DEFAULT '',
  from_organisation_id TEXT,
  from_organisation TEXT NOT NULL DEFAULT '',
  -- the outside address a mail came in from by e-mail
  inbound_from_email TEXT,
  -- the mail this one answers or forwards, and the first mail of its thread
  parent_id TEXT,
  thread_id TEXT NOT NULL,
  -- carried in the Reply-To of e-mails to outside people; a reply must name it to be filed
  reply_token TEXT,
  created_at TEXT NOT NULL,
  sent_at TEXT,
  UNIQUE (project_id, mail_type_id, sequence_number)
);
CREATE INDEX mails_project ON mails(project_id, is_draft);
CREATE INDEX mails_thread ON mails(thread_id);
CREATE UNIQUE INDEX mails_reply_token ON mails(reply_token);

CREATE TABLE mail_recipients (
  mail_id TEXT NOT NULL REFERENCES mails(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  -- 'to' or 'cc'
  kind TEXT NOT NULL,
  email TEXT NOT NULL,
  org_user_id TEXT,
  user_id TEXT,
  organisation_id TEXT,
  name TEXT NOT NULL DEFAULT '',
  organisation TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (mail_id, position)
);
CREATE INDEX mail_recipients_user ON mail_recipients(user_id);

-- Uploaded files ('local', with their storage key) and references to records of other modules.
CREATE TABLE mail_attachments (
  id TEXT PRIMARY KEY,
  mail_id TEXT NOT NULL REFERENCES mails(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  attachment_type TEXT NOT NULL,
  name TEXT NOT NULL,
  size BIGINT,
  content_type TEXT,
  file_key TEXT,
  reference_id TEXT
);
CREATE INDEX mail_attachments_mail ON mail_attachments(mail_id);
-- Whether a registered document went out in a mail (the register's hasMail).
CREATE INDEX mail_attachments_reference ON mail_attachments(reference_id);

CREATE TABLE mail_field_values (
  mail_id TEXT NOT NULL REFERENCES mails(id) ON DELETE CASCADE,
  field_id TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (mail_id, field_id)
);

CREATE TABLE mail_status_changes (
  id TEXT PRIMARY KEY,
  mail_id TEXT NOT NULL REFERENCES mails(id) ON DELETE CASCADE,
  -- the order of the mail's changes (two may share a millisecond)
  position INTEGER NOT NULL,
  status_id TEXT,
  status_name TEXT,
  changed_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  changed_by_name TEXT NOT NULL DEFAULT '',
  changed_at TEXT NOT NULL
);
CREATE INDEX mail_status_changes_mail ON mail_status_changes(mail_id);

-- Personal signatures, and text templates kept by a user, a project or an organisation.
CREATE TABLE mail_signatures (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  content TEXT NOT NULL,
  is_default_new INTEGER NOT NULL DEFAULT 0,
  is_default_reply INTEGER NOT NULL DEFAULT 0,
  is_default_forward INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX mail_signatures_user ON mail_signatures(user_id);

CREATE TABLE mail_text_templates (
  id TEXT PRIMARY KEY,
  user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
  organisation_id TEXT REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  content TEXT NOT NULL,
  -- comma-separated mail type ids; NULL for every type
  mail_type_ids TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX mail_text_templates_user ON mail_text_templates(user_id);
CREATE INDEX mail_text_templates_project ON mail_text_templates(project_id);

-- The whole message as it would go out (with its attachments and Reply-To), kept when no SMTP
-- server is set.
ALTER TABLE outbox ADD COLUMN raw_message TEXT;
