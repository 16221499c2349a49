/*
 * SQL text for directory accounts, memberships, permission templates, project participation and
 * invitations, kept as constants. Placeholders are positional, so callers must pass parameters in
 * the order each statement uses them. Some statements are std::string values built when the
 * program starts by joining shared fragments such as kPersonColumns and kTakingPart. Each fragment
 * must therefore keep the trailing comma or the enclosing parentheses that let it fit where it is
 * spliced in.
 */
#pragma once
// Every statement of the directory's people, member organisations and invitations.
#include <string>

namespace vanoku::directory::sql {

// ---- people and accounts
constexpr const char* kUserByEmail =
    "SELECT id, email, first_name, last_name, job_title, "
    "CASE WHEN password_hash IS NULL THEN 0 ELSE 1 END AS has_password FROM users WHERE email = $1";
// Seven parameters in column order; name is written alongside first_name and last_name.
constexpr const char* kInsertUser =
    "INSERT INTO users (id, email, name, first_name, last_name, job_title, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)";
constexpr const char* kUserName = "SELECT first_name, last_name FROM users WHERE id = $1";
// The IS NULL guard sets the active organisation only for a user who has none, so an existing
// choice is never overwritten and running it again changes nothing.
constexpr const char* kMakeActiveOrganisation =
    "UPDATE users SET organisation_id = $1 WHERE id = $2 AND organisation_id IS NULL";
// Only active memberships count, ordered by organisation name.
constexpr const char* kUserMemberships =
    "SELECT om.organisation_id, o.name AS organisation_name FROM organisation_members om "
    "JOIN organisations o ON o.id = om.organisation_id WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name";
// A membership that is not active finds no row, the same as no membership at all.
constexpr const char* kActiveMembership =
    "SELECT id, role FROM organisation_members WHERE organisation_id = $1 AND user_id = $2 AND status = 'active'";
// Looks up by membership id alone; the caller must compare organisation_id with the organisation
// in question.
constexpr const char* kMembershipById =
    "SELECT id, organisation_id, user_id, role FROM organisation_members WHERE id = $1 AND status = 'active'";
// An existence check: any row means the user is already on the project.
constexpr const char* kProjectMembership = "SELECT user_id FROM project_members WHERE project_id = $1 AND user_id = $2";

// ---- templates
constexpr const char* kProjectTemplate =
    "SELECT id, name FROM permission_templates WHERE id = $1 AND scope = 'project' AND "
    "(project_id = $2 OR (project_id IS NULL AND organisation_id = $3))";
// A project sees its own project-scope templates plus those of its organisation that have no
// project_id; $1 is the project and $2 the organisation, ordered by creation date and then name.
constexpr const char* kProjectTemplates =
    "SELECT id, name, description, icon FROM permission_templates WHERE scope = 'project' AND "
    "(project_id = $1 OR (project_id IS NULL AND organisation_id = $2)) ORDER BY date_created, name";
// Scoped by organisation id, so a template id from another organisation finds nothing.
constexpr const char* kOrganisationTemplate =
    "SELECT id, name FROM permission_templates WHERE id = $1 AND scope = 'organisation' AND organisation_id = $2";
constexpr const char* kOrganisationTemplates =
    "SELECT id, name, description, icon FROM permission_templates WHERE scope = 'organisation' AND organisation_id = $1 "
    "ORDER BY date_created, name";

// ---- the project's people and organisations
constexpr const char* kPersonColumns =
    "u.id AS user_id, u.email, u.first_name, u.last_name, u.job_title, u.avatar_storage_key, u.avatar_url, "
    "CASE WHEN u.password_hash IS NULL THEN 1 ELSE 0 END AS invitation_pending, ";
// kPersonColumns ends with a comma, so the organisation columns follow it directly.
// invitation_pending is 1 for a user with no password hash. The LEFT JOINs keep a member whose
// membership, organisation or template row is missing, with those columns null. COALESCE sorts
// null names as empty strings, and email breaks ties.
const std::string kProjectPeople =
    std::string("SELECT pm.id, pm.organisation_user_id, pm.created_at, pm.project_permission_template_id AS template_id, ") +
    kPersonColumns +
    "o.id AS organisation_id, o.name AS organisation_name, o.logo_url AS organisation_logo, o.discipline, "
    "t.name AS template_name FROM project_members pm JOIN users u ON u.id = pm.user_id "
    "LEFT JOIN organisation_members om ON om.id = pm.organisation_user_id "
    "LEFT JOIN organisations o ON o.id = om.organisation_id "
    "LEFT JOIN permission_templates t ON t.id = pm.project_permission_template_id "
    "WHERE pm.project_id = $1 ORDER BY LOWER(COALESCE(u.first_name, '')), LOWER(COALESCE(u.last_name, '')), u.email";
// The memberships of the organisations taking part in the project ($1 project, $2 its host).
constexpr const char* kTakingPart =
    "(om.organisation_id = $2 OR om.organisation_id IN (SELECT organisation_id FROM project_organisations WHERE project_id = $1))";
// Every active membership of the organisations taking part, with in_project giving the user's
// count of rows on this project, 0 when not yet added. Parameters are $1 project and $2 host.
const std::string kProjectCandidates =
    std::string("SELECT om.id AS organisation_user_id, om.created_at, o.id AS organisation_id, o.name AS organisation_name, ") +
    kPersonColumns +
    "(SELECT COUNT(*) FROM project_members pm WHERE pm.project_id = $1 AND pm.user_id = u.id) AS in_project "
    "FROM organisation_members om JOIN users u ON u.id = om.user_id JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.status = 'active' AND " + kTakingPart +
    " ORDER BY LOWER(o.name), LOWER(COALESCE(u.first_name, '')), LOWER(COALESCE(u.last_name, '')), u.email";
// kTakingPart uses $1 and $2, so the membership id is $3 and the caller passes project, host and
// membership in that order.
const std::string kCandidateMembership =
    std::string("SELECT om.id, om.user_id, om.organisation_id FROM organisation_members om "
                "WHERE om.id = $3 AND om.status = 'active' AND ") + kTakingPart;
// $1 project, $2 the organisation checked, $3 the host. The host passes without any
// project_organisations row.
constexpr const char* kIsTakingPart =
    "SELECT id FROM organisations WHERE id = $2 AND (id = $3 OR id IN "
    "(SELECT organisation_id FROM project_organisations WHERE project_id = $1))";
// An existence check that keeps a partner from being added twice.
constexpr const char* kPartner = "SELECT id FROM project_organisations WHERE project_id = $1 AND organisation_id = $2";
constexpr const char* kInsertPartner =
    "INSERT INTO project_organisations (id, project_id, organisation_id, date_joined) VALUES ($1, $2, $3, $4)";
// Lists the host and every partner. date_joined is the project's creation time for the host and
// the partner row's date otherwise. member_count counts the project's members whose membership
// belongs to that organisation.
constexpr const char* kMemberOrganisations =
    "SELECT o.id, o.name, o.description, o.logo_url, o.discipline, "
    "CASE WHEN o.id = p.organisation_id THEN p.created_at ELSE po.date_joined END AS date_joined, "
    "(SELECT COUNT(*) FROM project_members pm JOIN organisation_members om ON om.id = pm.organisation_user_id "
    " WHERE pm.project_id = p.id AND om.organisation_id = o.id) AS member_count "
    "FROM projects p JOIN organisations o ON o.id = p.organisation_id OR o.id IN "
    "(SELECT organisation_id FROM project_organisations WHERE project_id = p.id) "
    "LEFT JOIN project_organisations po ON po.project_id = p.id AND po.organisation_id = o.id "
    "WHERE p.id = $1 ORDER BY LOWER(o.name)";
// Finds the project member added through one membership; $2 is the membership id.
constexpr const char* kProjectMemberByMembership =
    "SELECT pm.user_id, u.first_name, u.last_name, u.email FROM project_members pm JOIN users u ON u.id = pm.user_id "
    "WHERE pm.project_id = $1 AND pm.organisation_user_id = $2";
constexpr const char* kRemoveProjectMember = "DELETE FROM project_members WHERE project_id = $1 AND organisation_user_id = $2";
// Parameter order is the reverse of kRemoveProjectMember: $1 membership, $2 project. Only the
// groups of that one project are touched.
constexpr const char* kLeaveProjectGroups =
    "DELETE FROM distribution_group_members WHERE organisation_user_id = $1 AND group_id IN "
    "(SELECT id FROM distribution_groups WHERE project_id = $2)";

// ---- an organisation's people
const std::string kOrganisationPeople =
    std::string("SELECT om.id AS organisation_user_id, om.role, om.created_at, t.name AS template_name, ") + kPersonColumns +
    "o.id AS organisation_id, o.name AS organisation_name, o.logo_url AS organisation_logo "
    "FROM organisation_members om JOIN users u ON u.id = om.user_id JOIN organisations o ON o.id = om.organisation_id "
    "LEFT JOIN permission_templates t ON t.id = om.organisation_permission_template_id "
    "WHERE om.organisation_id = $1 AND om.status = 'active' "
    "ORDER BY LOWER(COALESCE(u.first_name, '')), LOWER(COALESCE(u.last_name, '')), u.email";
// People outside the organisation whom it knows: the people of the projects it takes part in.
constexpr const char* kOrganisationCandidates =
    "SELECT DISTINCT u.id AS user_id, u.email, u.first_name, u.last_name, u.job_title, u.created_at, "
    "u.organisation_id AS active_organisation_id, ao.name AS active_organisation_name "
    "FROM project_members pm JOIN users u ON u.id = pm.user_id LEFT JOIN organisations ao ON ao.id = u.organisation_id "
    "WHERE pm.project_id IN (SELECT id FROM projects WHERE organisation_id = $1 "
    "  UNION SELECT project_id FROM project_organisations WHERE organisation_id = $1) "
    "AND u.id NOT IN (SELECT user_id FROM organisation_members WHERE organisation_id = $1 AND status = 'active') "
    "ORDER BY u.email";
// Counts active owners and admins in column n.
constexpr const char* kAdministrators =
    "SELECT COUNT(*) AS n FROM organisation_members WHERE organisation_id = $1 AND status = 'active' "
    "AND role IN ('owner', 'admin')";
// Scoped by organisation, so a membership id from another organisation deletes nothing.
constexpr const char* kRemoveMembership = "DELETE FROM organisation_members WHERE id = $1 AND organisation_id = $2";
// No project filter: this removes the membership's place on every project.
constexpr const char* kRemoveProjectsThrough = "DELETE FROM project_members WHERE organisation_user_id = $1";
// Likewise covers the distribution groups of every project.
constexpr const char* kLeaveGroupsThrough = "DELETE FROM distribution_group_members WHERE organisation_user_id = $1";
// Clears the user's active organisation only when it is the one named in $2.
constexpr const char* kForgetActiveOrganisation =
    "UPDATE users SET organisation_id = NULL WHERE id = $1 AND organisation_id = $2";

// ---- new organisations
constexpr const char* kSameOrganisation =
    "SELECT id FROM organisations WHERE LOWER(name) = $1 AND COALESCE(business_number, '') = $2";
// Eight parameters in column order.
constexpr const char* kInsertOrganisation =
    "INSERT INTO organisations (id, name, description, business_number, country_code, discipline, created_by, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
constexpr const char* kOrganisationName = "SELECT name FROM organisations WHERE id = $1";
constexpr const char* kProjectName = "SELECT name FROM projects WHERE id = $1";

// ---- invitations
constexpr const char* kVoidInvitations = "DELETE FROM directory_invitations WHERE user_id = $1 AND used_at IS NULL";
// Rows are keyed by token_hash, which kInvitation and kUseInvitation look up.
constexpr const char* kInsertInvitation =
    "INSERT INTO directory_invitations (token_hash, user_id, organisation_id, project_id, invited_by, created_at, expires_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// LEFT JOIN on projects keeps invitations that have no project, with a null project_name.
// expires_at and used_at are returned for the caller to judge.
constexpr const char* kInvitation =
    "SELECT i.user_id, i.organisation_id, i.project_id, i.expires_at, i.used_at, u.email, u.first_name, u.last_name, "
    "o.name AS organisation_name, p.name AS project_name FROM directory_invitations i JOIN users u ON u.id = i.user_id "
    "JOIN organisations o ON o.id = i.organisation_id LEFT JOIN projects p ON p.id = i.project_id WHERE i.token_hash = $1";
// Taken once: only the first use of an unexpired link changes a row.
constexpr const char* kUseInvitation =
    "UPDATE directory_invitations SET used_at = $1 WHERE token_hash = $2 AND used_at IS NULL AND expires_at > $1";
// Sets a password only on an account that has none. COALESCE keeps an earlier verification time
// and records $2 only when none exists.
constexpr const char* kSetInvitedPassword =
    "UPDATE users SET password_hash = $1, email_verified_at = COALESCE(email_verified_at, $2), onboarding = 1 "
    "WHERE id = $3 AND password_hash IS NULL";

}  // namespace vanoku::directory::sql
