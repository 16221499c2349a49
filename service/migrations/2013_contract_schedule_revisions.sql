-- Revisions of a contract's schedule of values. Publishing the working schedule makes revision 1;
-- afterwards changes are made in a draft (at most one per contract) that starts from the latest
-- published revision and, once published, becomes the contract's schedule. A published revision
-- keeps its rows (JSON, as the contract page reads them) and total for good.
CREATE TABLE contract_schedule_revisions (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  revision_number BIGINT NOT NULL,
  status TEXT NOT NULL,
  items TEXT NOT NULL,
  total_cents BIGINT NOT NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  published_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  published_at TEXT,
  UNIQUE (contract_id, revision_number)
);
