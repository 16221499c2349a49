-- Uploads sent in parts: each part is stored under a service-owned key until the upload is
-- completed (the parts are joined into the final object) or aborted.
CREATE TABLE multipart_uploads (
  id TEXT PRIMARY KEY,
  storage_key TEXT NOT NULL,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content_type TEXT NOT NULL,
  file_size BIGINT NOT NULL,
  part_count INTEGER NOT NULL,
  expires_at TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX multipart_uploads_organisation ON multipart_uploads(organisation_id);

CREATE TABLE multipart_upload_parts (
  upload_id TEXT NOT NULL REFERENCES multipart_uploads(id) ON DELETE CASCADE,
  part_number INTEGER NOT NULL,
  etag TEXT NOT NULL,
  size BIGINT NOT NULL,
  PRIMARY KEY (upload_id, part_number)
);

-- The most an organisation may keep in the file store, in bytes; null: no limit.
ALTER TABLE organisations ADD COLUMN storage_limit_bytes BIGINT;

CREATE INDEX document_files_organisation ON document_files(organisation_id);
CREATE INDEX document_files_thumbnail ON document_files(thumbnail_storage_key);
