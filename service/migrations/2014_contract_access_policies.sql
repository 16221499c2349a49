-- What a partner organisation of a contract may do on it: one row per contract and organisation
-- (the contracted organisation's is made with the contract). Claims and variations read the first
-- two switches; financials and attachments the others.
CREATE TABLE contract_access_policies (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  can_submit_claims INTEGER NOT NULL DEFAULT 0,
  can_submit_variations INTEGER NOT NULL DEFAULT 0,
  can_view_financials INTEGER NOT NULL DEFAULT 0,
  can_manage_attachments INTEGER NOT NULL DEFAULT 0,
  email_notifications INTEGER NOT NULL DEFAULT 1,
  in_app_notifications INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (contract_id, organisation_id)
);

-- The contracts made before: their contracted organisations (other than the host) get the usual policy.
INSERT INTO contract_access_policies (id, contract_id, organisation_id, created_at, updated_at)
SELECT 'policy-' || id, id, contracted_organisation_id, created_at, created_at FROM contracts
WHERE contracted_organisation_id <> organisation_id;
