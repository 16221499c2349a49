-- Organisations and projects in full, memberships with their permission templates, partner
-- organisations of projects, applications to join, the permission catalogue and templates,
-- individual overrides, and the support, feedback and referral messages.

-- The person's profile and place: names, picture, job, phone, the active organisation and
-- whether onboarding is finished (0 until then).
ALTER TABLE users ADD COLUMN first_name TEXT;
ALTER TABLE users ADD COLUMN last_name TEXT;
ALTER TABLE users ADD COLUMN avatar_url TEXT;
ALTER TABLE users ADD COLUMN avatar_storage_key TEXT;
ALTER TABLE users ADD COLUMN job_title TEXT;
ALTER TABLE users ADD COLUMN phone_number TEXT;
ALTER TABLE users ADD COLUMN organisation_id TEXT;
ALTER TABLE users ADD COLUMN onboarding INTEGER NOT NULL DEFAULT 0;

ALTER TABLE organisations ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE organisations ADD COLUMN logo_url TEXT;
ALTER TABLE organisations ADD COLUMN photo_url TEXT;
ALTER TABLE organisations ADD COLUMN business_number TEXT;
ALTER TABLE organisations ADD COLUMN country_code TEXT;
ALTER TABLE organisations ADD COLUMN discipline TEXT;
ALTER TABLE organisations ADD COLUMN mail_prefix TEXT;
ALTER TABLE organisations ADD COLUMN base_currency TEXT NOT NULL DEFAULT 'AUD';
ALTER TABLE organisations ADD COLUMN address_street TEXT;
ALTER TABLE organisations ADD COLUMN address_city TEXT;
ALTER TABLE organisations ADD COLUMN address_state TEXT;
ALTER TABLE organisations ADD COLUMN address_postcode TEXT;
ALTER TABLE organisations ADD COLUMN address_country TEXT;
ALTER TABLE organisations ADD COLUMN tool_settings TEXT NOT NULL DEFAULT 'default';
ALTER TABLE organisations ADD COLUMN created_by TEXT;
CREATE INDEX organisations_name ON organisations(name);
CREATE INDEX organisations_business_number ON organisations(business_number);

-- Each membership has its own identifier (the "organisation user"); role 'owner' or 'admin'
-- makes the member an organisation administrator.
ALTER TABLE organisation_members ADD COLUMN id TEXT;
ALTER TABLE organisation_members ADD COLUMN organisation_permission_template_id TEXT;
ALTER TABLE organisation_members ADD COLUMN status TEXT NOT NULL DEFAULT 'active';
CREATE UNIQUE INDEX organisation_members_id ON organisation_members(id);

ALTER TABLE projects ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN project_code TEXT;
ALTER TABLE projects ADD COLUMN project_value_cents BIGINT;
ALTER TABLE projects ADD COLUMN project_currency TEXT;
ALTER TABLE projects ADD COLUMN project_start_date TEXT;
ALTER TABLE projects ADD COLUMN project_end_date TEXT;
ALTER TABLE projects ADD COLUMN project_time_zone TEXT;
ALTER TABLE projects ADD COLUMN project_logo TEXT;
ALTER TABLE projects ADD COLUMN project_photo TEXT;
ALTER TABLE projects ADD COLUMN location_tier_names TEXT;
ALTER TABLE projects ADD COLUMN created_by TEXT;

-- A project member belongs through one organisation membership (the host's or a partner's);
-- role 'owner' or 'admin' makes the member a project administrator.
ALTER TABLE project_members ADD COLUMN id TEXT;
ALTER TABLE project_members ADD COLUMN organisation_user_id TEXT;
ALTER TABLE project_members ADD COLUMN project_permission_template_id TEXT;
CREATE UNIQUE INDEX project_members_id ON project_members(id);

-- Partner organisations invited into a project owned by another organisation.
CREATE TABLE project_organisations (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  date_joined TEXT NOT NULL,
  UNIQUE (project_id, organisation_id)
);
CREATE INDEX project_organisations_organisation ON project_organisations(organisation_id);

-- Requests of users to join an organisation.
CREATE TABLE organisation_applications (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  status TEXT NOT NULL DEFAULT 'pending',
  date_created TEXT NOT NULL
);
CREATE INDEX organisation_applications_org ON organisation_applications(organisation_id, status);
CREATE INDEX organisation_applications_user ON organisation_applications(user_id);

CREATE TABLE permissions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  category TEXT,
  scope TEXT NOT NULL CHECK (scope IN ('organisation', 'project')),
  UNIQUE (scope, name)
);

-- Project templates with no project_id are the organisation's templates for all its projects.
CREATE TABLE permission_templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  icon TEXT NOT NULL DEFAULT 'Users',
  scope TEXT NOT NULL CHECK (scope IN ('organisation', 'project')),
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  organisation_id TEXT NOT NULL REFERENCES organisations(id) ON DELETE CASCADE,
  date_created TEXT NOT NULL
);
CREATE INDEX permission_templates_organisation ON permission_templates(organisation_id, scope);

CREATE TABLE template_permissions (
  id TEXT PRIMARY KEY,
  permission_template_id TEXT NOT NULL REFERENCES permission_templates(id) ON DELETE CASCADE,
  permission_id TEXT NOT NULL REFERENCES permissions(id) ON DELETE CASCADE,
  value INTEGER NOT NULL DEFAULT 1,
  UNIQUE (permission_template_id, permission_id)
);

-- An individual exception to a member's template (granted or withdrawn).
CREATE TABLE user_permission_overrides (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  permission_id TEXT NOT NULL REFERENCES permissions(id) ON DELETE CASCADE,
  scope TEXT NOT NULL CHECK (scope IN ('organisation', 'project')),
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  organisation_id TEXT REFERENCES organisations(id) ON DELETE CASCADE,
  value INTEGER NOT NULL DEFAULT 1,
  date_created TEXT NOT NULL
);
CREATE INDEX user_permission_overrides_user ON user_permission_overrides(user_id);

-- Support requests, feedback and referrals sent from the user menu.
CREATE TABLE user_messages (
  id TEXT PRIMARY KEY,
  user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  kind TEXT NOT NULL CHECK (kind IN ('support', 'feedback', 'referral')),
  email TEXT NOT NULL,
  subject TEXT NOT NULL,
  message TEXT NOT NULL,
  date_created TEXT NOT NULL
);

-- The permission catalogue.
INSERT INTO permissions (id, name, description, category, scope) VALUES
  ('o_can_view_directory', 'can_view_directory', 'View directory', 'directory', 'organisation'),
  ('o_can_add_people', 'can_add_people', 'Add people', 'directory', 'organisation'),
  ('o_can_remove_people', 'can_remove_people', 'Remove people', 'directory', 'organisation'),
  ('o_can_manage_roles', 'can_manage_roles', 'Manage roles', 'directory', 'organisation'),
  ('o_can_view_documents', 'can_view_documents', 'View documents', 'documents', 'organisation'),
  ('o_can_upload_documents', 'can_upload_documents', 'Upload documents', 'documents', 'organisation'),
  ('o_can_register_documents', 'can_register_documents', 'Register documents', 'documents', 'organisation'),
  ('o_can_delete_documents', 'can_delete_documents', 'Delete documents', 'documents', 'organisation'),
  ('o_can_view_mail', 'can_view_mail', 'View mail', 'mail', 'organisation'),
  ('o_can_send_mail', 'can_send_mail', 'Send mail', 'mail', 'organisation'),
  ('o_can_view_calendar', 'can_view_calendar', 'View calendar', 'mail', 'organisation'),
  ('o_can_manage_calendar', 'can_manage_calendar', 'Manage calendar', 'mail', 'organisation'),
  ('o_can_view_whiteboards', 'can_view_whiteboards', 'View whiteboards', 'whiteboard', 'organisation'),
  ('o_can_edit_whiteboards', 'can_edit_whiteboards', 'Edit whiteboards', 'whiteboard', 'organisation'),
  ('o_can_view_tenders', 'can_view_tenders', 'View tenders', 'tenders', 'organisation'),
  ('o_can_create_tenders', 'can_create_tenders', 'Create tenders', 'tenders', 'organisation'),
  ('o_can_edit_tenders', 'can_edit_tenders', 'Edit tenders', 'tenders', 'organisation'),
  ('o_can_delete_tenders', 'can_delete_tenders', 'Delete tenders', 'tenders', 'organisation'),
  ('o_can_view_equipment', 'can_view_equipment', 'View equipment', 'equipment', 'organisation'),
  ('o_can_view_permits', 'can_view_permits', 'View permits', 'permits', 'organisation'),
  ('o_can_view_method_statements', 'can_view_method_statements', 'View method statements', 'method_statements', 'organisation'),
  ('o_can_view_settings', 'can_view_settings', 'View settings', 'settings', 'organisation'),
  ('o_can_manage_settings', 'can_manage_settings', 'Manage settings', 'settings', 'organisation'),
  ('o_can_view_tools', 'can_view_tools', 'View tools', 'tools', 'organisation'),
  ('o_can_manage_tools', 'can_manage_tools', 'Manage tools', 'tools', 'organisation'),
  ('o_can_view_permissions', 'can_view_permissions', 'View permissions', 'permissions', 'organisation'),
  ('o_can_manage_permissions', 'can_manage_permissions', 'Manage permissions', 'permissions', 'organisation'),
  ('o_can_view_user_applications', 'can_view_user_applications', 'View user applications', 'user_applications', 'organisation'),
  ('o_can_manage_user_applications', 'can_manage_user_applications', 'Manage user applications', 'user_applications', 'organisation'),
  ('o_can_create_projects', 'can_create_projects', 'Create projects', 'projects', 'organisation'),
  ('o_can_delete_projects', 'can_delete_projects', 'Delete projects', 'projects', 'organisation'),
  ('o_can_view_reports', 'can_view_reports', 'View reports', 'reports', 'organisation'),
  ('o_can_manage_reports', 'can_manage_reports', 'Manage reports', 'reports', 'organisation'),
  ('p_can_view_directory', 'can_view_directory', 'View directory', 'directory', 'project'),
  ('p_can_add_people', 'can_add_people', 'Add people', 'directory', 'project'),
  ('p_can_remove_people', 'can_remove_people', 'Remove people', 'directory', 'project'),
  ('p_can_manage_roles', 'can_manage_roles', 'Manage roles', 'directory', 'project'),
  ('p_visible_in_directory', 'visible_in_directory', 'Visible in directory', 'directory', 'project'),
  ('p_can_view_documents', 'can_view_documents', 'View documents', 'documents', 'project'),
  ('p_can_upload_documents', 'can_upload_documents', 'Upload documents', 'documents', 'project'),
  ('p_can_register_documents', 'can_register_documents', 'Register documents', 'documents', 'project'),
  ('p_can_delete_documents', 'can_delete_documents', 'Delete documents', 'documents', 'project'),
  ('p_can_review_documents', 'can_review_documents', 'Review documents', 'documents', 'project'),
  ('p_can_revise_documents', 'can_revise_documents', 'Revise documents', 'documents', 'project'),
  ('p_can_view_mail', 'can_view_mail', 'View mail', 'mail', 'project'),
  ('p_can_send_mail', 'can_send_mail', 'Send mail', 'mail', 'project'),
  ('p_can_manage_mail_templates', 'can_manage_mail_templates', 'Manage mail templates', 'mail', 'project'),
  ('p_can_view_procurement', 'can_view_procurement', 'View procurement', 'procurement', 'project'),
  ('p_can_create_procurement', 'can_create_procurement', 'Create procurement', 'procurement', 'project'),
  ('p_can_edit_procurement', 'can_edit_procurement', 'Edit procurement', 'procurement', 'project'),
  ('p_can_delete_procurement', 'can_delete_procurement', 'Delete procurement', 'procurement', 'project'),
  ('p_can_manage_procurement_workflows', 'can_manage_procurement_workflows', 'Manage procurement workflows', 'procurement', 'project'),
  ('p_can_view_contracts', 'can_view_contracts', 'View contracts', 'contracts', 'project'),
  ('p_can_create_contracts', 'can_create_contracts', 'Create contracts', 'contracts', 'project'),
  ('p_can_edit_contracts', 'can_edit_contracts', 'Edit contracts', 'contracts', 'project'),
  ('p_can_delete_contracts', 'can_delete_contracts', 'Delete contracts', 'contracts', 'project'),
  ('p_can_manage_budget', 'can_manage_budget', 'Manage budget', 'contracts', 'project'),
  ('p_can_view_direct_costs', 'can_view_direct_costs', 'View direct costs', 'contracts', 'project'),
  ('p_can_create_direct_costs', 'can_create_direct_costs', 'Create direct costs', 'contracts', 'project'),
  ('p_can_submit_progress_claims', 'can_submit_progress_claims', 'Submit progress claims', 'contracts', 'project'),
  ('p_can_approve_progress_claims', 'can_approve_progress_claims', 'Approve progress claims', 'contracts', 'project'),
  ('p_can_submit_variations', 'can_submit_variations', 'Submit variations', 'contracts', 'project'),
  ('p_can_approve_variations', 'can_approve_variations', 'Approve variations', 'contracts', 'project'),
  ('p_can_view_photos', 'can_view_photos', 'View photos', 'photos', 'project'),
  ('p_can_upload_photos', 'can_upload_photos', 'Upload photos', 'photos', 'project'),
  ('p_can_manage_photos', 'can_manage_photos', 'Manage photos', 'photos', 'project'),
  ('p_can_view_sds', 'can_view_sds', 'View sds', 'sds', 'project'),
  ('p_can_create_sds', 'can_create_sds', 'Create sds', 'sds', 'project'),
  ('p_can_manage_sds', 'can_manage_sds', 'Manage sds', 'sds', 'project'),
  ('p_can_view_equipment', 'can_view_equipment', 'View equipment', 'equipment', 'project'),
  ('p_can_create_equipment', 'can_create_equipment', 'Create equipment', 'equipment', 'project'),
  ('p_can_manage_equipment', 'can_manage_equipment', 'Manage equipment', 'equipment', 'project'),
  ('p_can_view_permits', 'can_view_permits', 'View permits', 'permits', 'project'),
  ('p_can_create_permits', 'can_create_permits', 'Create permits', 'permits', 'project'),
  ('p_can_manage_permits', 'can_manage_permits', 'Manage permits', 'permits', 'project'),
  ('p_can_view_method_statements', 'can_view_method_statements', 'View method statements', 'method_statements', 'project'),
  ('p_can_create_method_statements', 'can_create_method_statements', 'Create method statements', 'method_statements', 'project'),
  ('p_can_manage_method_statements', 'can_manage_method_statements', 'Manage method statements', 'method_statements', 'project'),
  ('p_can_view_inductions', 'can_view_inductions', 'View inductions', 'inductions', 'project'),
  ('p_can_create_inductions', 'can_create_inductions', 'Create inductions', 'inductions', 'project'),
  ('p_can_manage_inductions', 'can_manage_inductions', 'Manage inductions', 'inductions', 'project'),
  ('p_can_view_site_diary', 'can_view_site_diary', 'View site diary', 'site_diary', 'project'),
  ('p_can_create_site_diary', 'can_create_site_diary', 'Create site diary', 'site_diary', 'project'),
  ('p_can_manage_site_diary', 'can_manage_site_diary', 'Manage site diary', 'site_diary', 'project'),
  ('p_can_view_site_messages', 'can_view_site_messages', 'View site messages', 'site_messages', 'project'),
  ('p_can_create_site_messages', 'can_create_site_messages', 'Create site messages', 'site_messages', 'project'),
  ('p_can_manage_site_messages', 'can_manage_site_messages', 'Manage site messages', 'site_messages', 'project'),
  ('p_can_view_inspections', 'can_view_inspections', 'View inspections', 'inspections', 'project'),
  ('p_can_execute_inspections', 'can_execute_inspections', 'Execute inspections', 'inspections', 'project'),
  ('p_can_manage_inspections', 'can_manage_inspections', 'Manage inspections', 'inspections', 'project'),
  ('p_can_manage_issues', 'can_manage_issues', 'Manage issues', 'inspections', 'project'),
  ('p_can_resolve_issues', 'can_resolve_issues', 'Resolve issues', 'inspections', 'project'),
  ('p_can_view_incidents', 'can_view_incidents', 'View incidents', 'incidents', 'project'),
  ('p_can_create_incidents', 'can_create_incidents', 'Create incidents', 'incidents', 'project'),
  ('p_can_manage_incidents', 'can_manage_incidents', 'Manage incidents', 'incidents', 'project'),
  ('p_can_view_observations', 'can_view_observations', 'View observations', 'observations', 'project'),
  ('p_can_create_observations', 'can_create_observations', 'Create observations', 'observations', 'project'),
  ('p_can_resolve_observations', 'can_resolve_observations', 'Resolve observations', 'observations', 'project'),
  ('p_can_manage_observations', 'can_manage_observations', 'Manage observations', 'observations', 'project'),
  ('p_can_view_ai_chat', 'can_view_ai_chat', 'View ai chat', 'ai_chat', 'project'),
  ('p_can_create_ai_chat', 'can_create_ai_chat', 'Create ai chat', 'ai_chat', 'project'),
  ('p_can_view_calendar', 'can_view_calendar', 'View calendar', 'meetings', 'project'),
  ('p_can_manage_calendar', 'can_manage_calendar', 'Manage calendar', 'meetings', 'project'),
  ('p_can_view_whiteboards', 'can_view_whiteboards', 'View whiteboards', 'whiteboard', 'project'),
  ('p_can_edit_whiteboards', 'can_edit_whiteboards', 'Edit whiteboards', 'whiteboard', 'project'),
  ('p_can_view_meetings', 'can_view_meetings', 'View meetings', 'meetings', 'project'),
  ('p_can_create_meetings', 'can_create_meetings', 'Create meetings', 'meetings', 'project'),
  ('p_can_edit_meetings', 'can_edit_meetings', 'Edit meetings', 'meetings', 'project'),
  ('p_can_delete_meetings', 'can_delete_meetings', 'Delete meetings', 'meetings', 'project'),
  ('p_can_manage_meeting_actions', 'can_manage_meeting_actions', 'Manage meeting actions', 'meetings', 'project'),
  ('p_can_view_tasks', 'can_view_tasks', 'View tasks', 'program', 'project'),
  ('p_can_create_tasks', 'can_create_tasks', 'Create tasks', 'program', 'project'),
  ('p_can_edit_tasks', 'can_edit_tasks', 'Edit tasks', 'program', 'project'),
  ('p_can_delete_tasks', 'can_delete_tasks', 'Delete tasks', 'program', 'project'),
  ('p_can_view_bookings', 'can_view_bookings', 'View bookings', 'bookings', 'project'),
  ('p_can_create_bookings', 'can_create_bookings', 'Create bookings', 'bookings', 'project'),
  ('p_can_approve_bookings', 'can_approve_bookings', 'Approve bookings', 'bookings', 'project'),
  ('p_can_manage_bookings', 'can_manage_bookings', 'Manage bookings', 'bookings', 'project'),
  ('p_can_view_submittals', 'can_view_submittals', 'View submittals', 'submittals', 'project'),
  ('p_can_create_submittals', 'can_create_submittals', 'Create submittals', 'submittals', 'project'),
  ('p_can_manage_submittals', 'can_manage_submittals', 'Manage submittals', 'submittals', 'project'),
  ('p_can_review_submittals', 'can_review_submittals', 'Review submittals', 'submittals', 'project'),
  ('p_can_view_program', 'can_view_program', 'View program', 'program', 'project'),
  ('p_can_create_program', 'can_create_program', 'Create program', 'program', 'project'),
  ('p_can_manage_program', 'can_manage_program', 'Manage program', 'program', 'project'),
  ('p_can_view_cashflow', 'can_view_cashflow', 'View cashflow', 'program', 'project'),
  ('p_can_view_reports', 'can_view_reports', 'View reports', 'reports', 'project'),
  ('p_can_manage_reports', 'can_manage_reports', 'Manage reports', 'reports', 'project'),
  ('p_can_view_settings', 'can_view_settings', 'View settings', 'settings', 'project'),
  ('p_can_manage_settings', 'can_manage_settings', 'Manage settings', 'settings', 'project'),
  ('p_can_view_tools', 'can_view_tools', 'View tools', 'tools', 'project'),
  ('p_can_manage_tools', 'can_manage_tools', 'Manage tools', 'tools', 'project'),
  ('p_can_view_permissions', 'can_view_permissions', 'View permissions', 'permissions', 'project'),
  ('p_can_manage_permissions', 'can_manage_permissions', 'Manage permissions', 'permissions', 'project');
