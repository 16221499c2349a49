-- A provider account confirmed in the system browser for linking from the program, held until
-- the program's own session collects it with the token (keyed by its SHA-256): only the session
-- of the user who asked completes the link.
CREATE TABLE provider_link_grants (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  email TEXT,
  return_to TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX provider_link_grants_expiry ON provider_link_grants(expires_at);
