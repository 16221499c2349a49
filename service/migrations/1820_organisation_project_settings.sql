-- The settings of organisations and projects: the office's name and second address line, the
-- project's site address, place and people, who archived a project, and what the business
-- register answered (the review of applications uses the columns the applicant's side adds).
ALTER TABLE organisations ADD COLUMN office_name TEXT;
ALTER TABLE organisations ADD COLUMN address_street2 TEXT;
ALTER TABLE organisations ADD COLUMN updated_at TEXT;

ALTER TABLE projects ADD COLUMN project_manager TEXT;
ALTER TABLE projects ADD COLUMN site_street1 TEXT;
ALTER TABLE projects ADD COLUMN site_street2 TEXT;
ALTER TABLE projects ADD COLUMN site_city TEXT;
ALTER TABLE projects ADD COLUMN site_state TEXT;
ALTER TABLE projects ADD COLUMN site_postcode TEXT;
ALTER TABLE projects ADD COLUMN site_country TEXT;
ALTER TABLE projects ADD COLUMN project_latitude TEXT;
ALTER TABLE projects ADD COLUMN project_longitude TEXT;
ALTER TABLE projects ADD COLUMN archived_by TEXT;
ALTER TABLE projects ADD COLUMN updated_at TEXT;

-- What the outside business register answered for the organisation's number; empty while the
-- number has not been verified (or no register is configured).
ALTER TABLE organisations ADD COLUMN verified_entity_name TEXT;
ALTER TABLE organisations ADD COLUMN verified_at TEXT;
ALTER TABLE organisations ADD COLUMN verified_source TEXT;
