-- Links that share documents of a project with anyone holding them, until they expire. Only the
-- SHA-256 of a link's token is kept; the token itself is shown once, to the person who made it.
CREATE TABLE public_document_links (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  expires_at TEXT NOT NULL,
  access_count INTEGER NOT NULL DEFAULT 0,
  last_accessed_at TEXT,
  date_created TEXT NOT NULL
);
CREATE INDEX public_document_links_project ON public_document_links(project_id);

-- The documents a link shares, in the order they were chosen; a deleted document leaves its links.
CREATE TABLE public_document_link_documents (
  link_id TEXT NOT NULL REFERENCES public_document_links(id) ON DELETE CASCADE,
  document_id TEXT NOT NULL REFERENCES document_files(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL,
  PRIMARY KEY (link_id, document_id)
);
CREATE INDEX public_document_link_documents_document ON public_document_link_documents(document_id);
