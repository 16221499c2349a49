-- Variations, progress claims, payments and retention of contracts. Money columns hold integer
-- cents; rates and percentages hundredths of a percent point (5 % is 500); quantities and rates of
-- lines ten-thousandths. Table and column names follow the records as the screens name them.

-- Variations: small schedules of their own, numbered per contract (variation_sequence orders them).
CREATE TABLE contract_variation (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  variation_number TEXT NOT NULL,
  variation_sequence BIGINT NOT NULL,
  title TEXT NOT NULL,
  description TEXT,
  variation_value BIGINT NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'draft',
  workflow_id TEXT,
  external_reference TEXT,
  notes TEXT,
  approved_date TEXT,
  approved_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_by_organisation_id TEXT REFERENCES organisations(id) ON DELETE SET NULL,
  date_created TEXT NOT NULL,
  date_modified TEXT NOT NULL,
  UNIQUE (contract_id, variation_sequence)
);
CREATE INDEX contract_variation_contract ON contract_variation(contract_id);

CREATE TABLE contract_variation_line (
  id TEXT PRIMARY KEY,
  variation_id TEXT NOT NULL REFERENCES contract_variation(id) ON DELETE CASCADE,
  schedule_item_id TEXT,
  type TEXT NOT NULL,
  parent_id TEXT,
  item_number TEXT NOT NULL DEFAULT '',
  level BIGINT NOT NULL DEFAULT 0,
  description TEXT NOT NULL,
  budget_code TEXT,
  quantity BIGINT,
  rate BIGINT,
  unit_of_measure TEXT,
  total_value BIGINT,
  tax_rate_id TEXT,
  sort_order DOUBLE PRECISION NOT NULL DEFAULT 0,
  date_created TEXT NOT NULL,
  date_modified TEXT NOT NULL
);
CREATE INDEX contract_variation_line_variation ON contract_variation_line(variation_id);

-- Progress claims: numbered per contract from the contract's starting number. A claim's lines copy
-- what they claim against (the schedule item or the variation line) so that later schedule
-- revisions never change an approved claim.
CREATE TABLE contract_progress_claim (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  claim_number BIGINT NOT NULL,
  period_start TEXT NOT NULL,
  period_end TEXT NOT NULL,
  due_date TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  created_by_organisation_id TEXT REFERENCES organisations(id) ON DELETE SET NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  workflow_id TEXT,
  submitted_by_organisation_id TEXT,
  submitted_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  submitted_at TEXT,
  reviewed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  reviewed_at TEXT,
  decision_reason TEXT,
  locked_at TEXT,
  locked_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  external_reference TEXT,
  notes TEXT,
  activity_log TEXT NOT NULL DEFAULT '[]',
  date_created TEXT NOT NULL,
  date_modified TEXT NOT NULL,
  UNIQUE (contract_id, claim_number)
);
CREATE INDEX contract_progress_claim_contract ON contract_progress_claim(contract_id);

CREATE TABLE contract_progress_claim_line (
  id TEXT PRIMARY KEY,
  claim_id TEXT NOT NULL REFERENCES contract_progress_claim(id) ON DELETE CASCADE,
  schedule_item_id TEXT,
  variation_id TEXT,
  variation_line_id TEXT,
  item_number TEXT NOT NULL DEFAULT '',
  budget_code TEXT,
  description TEXT NOT NULL,
  quantity BIGINT,
  unit TEXT,
  rate BIGINT,
  when_complete BIGINT NOT NULL,
  amount_this_claim BIGINT NOT NULL DEFAULT 0,
  retention_held BIGINT NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  note TEXT,
  line_order BIGINT NOT NULL,
  assessed_quantity BIGINT,
  assessed_rate BIGINT,
  assessed_amount_this_claim BIGINT,
  assessment_explanation TEXT,
  assessed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  assessed_at TEXT,
  date_created TEXT NOT NULL
);
CREATE INDEX contract_progress_claim_line_claim ON contract_progress_claim_line(claim_id);

CREATE TABLE contract_progress_claim_line_assessment_justification (
  id TEXT PRIMARY KEY,
  claim_line_id TEXT NOT NULL REFERENCES contract_progress_claim_line(id) ON DELETE CASCADE,
  justification_text TEXT NOT NULL,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  date_created TEXT NOT NULL,
  date_modified TEXT NOT NULL
);
CREATE INDEX contract_claim_justification_line ON contract_progress_claim_line_assessment_justification(claim_line_id);

CREATE TABLE contract_claim_payment (
  id TEXT PRIMARY KEY,
  claim_id TEXT NOT NULL REFERENCES contract_progress_claim(id) ON DELETE CASCADE,
  amount BIGINT NOT NULL,
  payment_date TEXT NOT NULL,
  payment_reference TEXT,
  payment_method TEXT,
  notes TEXT,
  source TEXT NOT NULL DEFAULT 'manual',
  external_id TEXT,
  recorded_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX contract_claim_payment_claim ON contract_claim_payment(claim_id);

-- Tiered retention: each tier's rate applies to the slice of the cumulative amount above its threshold.
CREATE TABLE contract_retention_tier (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  threshold BIGINT NOT NULL,
  rate BIGINT NOT NULL,
  tier_order BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX contract_retention_tier_contract ON contract_retention_tier(contract_id);

-- A release of retention carried by a claim: requested while the claim is a draft, approved (with
-- its amount fixed) when the claim is approved.
CREATE TABLE contract_retention_release_request (
  id TEXT PRIMARY KEY,
  claim_id TEXT NOT NULL REFERENCES contract_progress_claim(id) ON DELETE CASCADE,
  contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
  release_type TEXT NOT NULL,
  release_percentage BIGINT NOT NULL,
  requested_amount BIGINT NOT NULL,
  status TEXT NOT NULL DEFAULT 'requested',
  provider TEXT,
  external_bill_id TEXT,
  external_bill_number TEXT,
  date_exported TEXT,
  created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  date_created TEXT NOT NULL,
  UNIQUE (claim_id)
);
CREATE INDEX contract_retention_release_contract ON contract_retention_release_request(contract_id);
