-- Distribution groups: named lists of a project's people, offered wherever recipients or
-- attendees are chosen (mail, meetings, site messages).
CREATE TABLE distribution_groups (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX distribution_groups_project ON distribution_groups(project_id);

CREATE TABLE distribution_group_members (
  id TEXT PRIMARY KEY,
  group_id TEXT NOT NULL REFERENCES distribution_groups(id) ON DELETE CASCADE,
  organisation_user_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (group_id, organisation_user_id)
);
CREATE INDEX distribution_group_members_group ON distribution_group_members(group_id);
