-- The account settings: the date of birth, closed accounts (the row stays, so what the person
-- made keeps their name), applications to join an organisation in full, and pending changes of
-- the sign-in address, confirmed through a mailed one-time link.
ALTER TABLE users ADD COLUMN date_of_birth TEXT;
ALTER TABLE users ADD COLUMN deleted_at TEXT;

-- An application is 'pending' until the organisation's administrators approve or reject it,
-- or the applicant revokes it. initiated_by/for are set when a project administrator added
-- someone who is not yet a member of the organisation.
ALTER TABLE organisation_applications ADD COLUMN message TEXT;
ALTER TABLE organisation_applications ADD COLUMN admin_response TEXT;
ALTER TABLE organisation_applications ADD COLUMN reviewed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL;
ALTER TABLE organisation_applications ADD COLUMN permission_template_id TEXT;
ALTER TABLE organisation_applications ADD COLUMN initiated_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL;
ALTER TABLE organisation_applications ADD COLUMN initiated_for_project_id TEXT REFERENCES projects(id) ON DELETE SET NULL;
ALTER TABLE organisation_applications ADD COLUMN date_reviewed TEXT;

-- One pending change of address per user, keyed by the SHA-256 of the mailed token; a new
-- request replaces the previous one.
CREATE TABLE email_changes (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  new_email TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
