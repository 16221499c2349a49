-- A contract's contacts (people of the contracted organisation who hear about its claims), the
-- compliance document types of an organisation (switched on per project like the other contract
-- catalogues, kind 'compliance-types'), the documents each contract requires and the compliance
-- register: the stored files supplied against a requirement, each with its expiry.
CREATE TABLE contract_contacts (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  organisation_user_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (contract_id, organisation_user_id)
);

CREATE TABLE compliance_document_types (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  category TEXT NOT NULL,
  is_required INTEGER NOT NULL DEFAULT 0,
  frequency TEXT NOT NULL DEFAULT 'once',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX compliance_document_types_organisation ON compliance_document_types(organisation_id);

CREATE TABLE contract_compliance_requirements (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  compliance_document_type_id TEXT NOT NULL REFERENCES compliance_document_types(id),
  is_required INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  UNIQUE (contract_id, compliance_document_type_id)
);

CREATE TABLE contract_compliance_documents (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  requirement_id TEXT NOT NULL REFERENCES contract_compliance_requirements(id) ON DELETE CASCADE,
  document_id TEXT NOT NULL REFERENCES document_files(id) ON DELETE CASCADE,
  file_key TEXT NOT NULL,
  reference TEXT,
  expiry_date TEXT,
  notes TEXT,
  uploaded_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  verified_at TEXT,
  verified_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL
);
CREATE INDEX contract_compliance_documents_contract ON contract_compliance_documents(contract_id);
CREATE INDEX contract_compliance_documents_key ON contract_compliance_documents(file_key);
