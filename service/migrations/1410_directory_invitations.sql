-- Invitations to accounts made for someone by the directory. The mailed link's token is kept only
-- as its SHA-256; a link works once (used_at) and not after expires_at. A new invitation of the
-- same person voids the earlier ones.
CREATE TABLE directory_invitations (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  invited_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT
);
CREATE INDEX directory_invitations_user ON directory_invitations(user_id);
