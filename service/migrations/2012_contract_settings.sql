-- The review workflow templates a contract's claims, execution and variations go through (none:
-- claims are approved by hand, execution needs no approval, variations are approved directly), and
-- the record of each change of a contract's status.
ALTER TABLE contracts ADD COLUMN claim_workflow_template_id TEXT;
ALTER TABLE contracts ADD COLUMN execution_workflow_template_id TEXT;
ALTER TABLE contracts ADD COLUMN variation_workflow_template_id TEXT;

CREATE TABLE contract_status_changes (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  old_status_id TEXT,
  new_status_id TEXT NOT NULL,
  notes TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX contract_status_changes_contract ON contract_status_changes(contract_id);
