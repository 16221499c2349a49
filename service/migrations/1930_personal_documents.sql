-- A person's own documents (licences, qualifications, certificates): stored under
-- personal-documents/{user id}/ and seen by nobody but their owner.
CREATE TABLE user_personal_documents (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  display_name TEXT NOT NULL,
  file_key TEXT NOT NULL UNIQUE,
  file_name TEXT NOT NULL,
  file_size BIGINT,
  mime_type TEXT,
  category TEXT NOT NULL DEFAULT 'other',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX user_personal_documents_user ON user_personal_documents(user_id, created_at);
