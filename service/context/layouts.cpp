// The layouts of the three levels (root, organisation, project), badge counts, the user's
// organisations and the active organisation.
#include <map>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/records.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

// Registration functions of the neighbouring context files; register_context_routes calls each one
// after registering its own routes.
void register_setup_routes(App& app);    // setup.cpp
void register_profile_routes(App& app);  // profile.cpp
void register_search_routes(App& app);   // search.cpp
void register_preference_routes(App& app);  // preferences.cpp
void register_application_routes(App& app);  // applications.cpp
void register_account_routes(App& app);      // account.cpp
void register_settings_routes(App& app);     // settings.cpp
void register_application_review_routes(App& app);  // application_review.cpp
void register_personal_document_routes(App& app);   // personal_documents.cpp

namespace {

// ---- SQL
namespace sql {
// Active memberships only, ordered by name and then by id, so organisations sharing a name keep a
// stable order.
constexpr const char* kMemberOrganisations =
    "SELECT o.id, o.name, o.logo_url FROM organisation_members om "
    "JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name, o.id";
const std::string kOrganisation = std::string("SELECT ") + kOrganisationColumns + " FROM organisations o WHERE o.id = $1";
// Feeds the organisation layout's badge; it is queried only for members allowed to view
// applications.
constexpr const char* kPendingApplications =
    "SELECT COUNT(*) AS n FROM organisation_applications WHERE organisation_id = $1 AND status = 'pending'";
// Organisation-scope templates in creation order, with the name breaking ties.
constexpr const char* kOrganisationTemplates =
    "SELECT id, name, icon FROM permission_templates WHERE organisation_id = $1 "
    "AND scope = 'organisation' ORDER BY date_created, name";
// Returns the project row plus its organisation's base currency, which project_json receives as a
// separate argument.
const std::string kProject = std::string("SELECT ") + kProjectColumns +
                             ", o.base_currency FROM projects p JOIN organisations o ON o.id = p.organisation_id "
                             "WHERE p.id = $1";
// Like kMemberOrganisations, but also returns the membership id and role; ties on name are not
// broken by id here.
constexpr const char* kMemberships =
    "SELECT om.id, om.role, o.id AS organisation_id, o.name, o.logo_url "
    "FROM organisation_members om JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name";
constexpr const char* kOrganisationName = "SELECT name FROM organisations WHERE id = $1";
constexpr const char* kSetActiveOrganisation = "UPDATE users SET organisation_id = $1 WHERE id = $2";
// Matches a membership of any status, so a former member's row is found as well as an active one.
constexpr const char* kMembership = "SELECT id FROM organisation_members WHERE organisation_id = $1 AND user_id = $2";
// Reactivates the existing row under the id in $1 and replaces its role. A null template in $3
// keeps the template the row already had.
constexpr const char* kRenewMembership =
    "UPDATE organisation_members SET id = $1, status = 'active', role = $2, "
    "organisation_permission_template_id = COALESCE($3, organisation_permission_template_id) "
    "WHERE organisation_id = $4 AND user_id = $5";
// New memberships are active from the start and stamped with the current time.
constexpr const char* kInsertMembership =
    "INSERT INTO organisation_members (id, organisation_id, user_id, role, organisation_permission_template_id, "
    "status, created_at) VALUES ($1, $2, $3, $4, $5, 'active', $6)";
constexpr const char* kInsertProjectMember =
    "INSERT INTO project_members (id, project_id, user_id, organisation_user_id, role, "
    "project_permission_template_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)";
}  // namespace sql

const kit::Rule kOrganisationRule{.label = "Organisation"};

// The header's organisations and projects.
const kit::RowShape kHeaderOrganisation{
    {"id", "id"},
    {"name", "name"},
    {"logo", "logo_url", kit::nullable},
};
// Reads the rows returned by visible_projects, whose organisation and project columns carry these
// aliases.
const kit::RowShape kHeaderProject{
    {"organisationId", "organisation_id"},
    {"organisationName", "organisation_name"},
    {"projectId", "project_id"},
    {"name", "project_name"},
    {"logo", "project_logo", kit::nullable},
};
// The organisation layout's projects and roles.
const kit::RowShape kOrganisationProject{
    {"id", "project_id"},
    {"projectId", "project_id"},
    {"name", "project_name"},
    {"logo", "project_logo", kit::nullable},
};
const kit::RowShape kOrganisationTemplate{
    {"id", "id"},
    {"name", "name"},
    {"icon", "icon"},
};
// A membership of the user, with its organisation's name and logo nested.
const kit::RowShape kMembership{
    {"id", "id", kit::nullable},
    {"organisationId", "organisation_id"},
    {"role", "role"},
};
// Read from the same membership row and nested under "organisation" by list_memberships.
const kit::RowShape kMembershipOrganisation{
    {"name", "name"},
    {"logoUrl", "logo_url", kit::nullable},
};

// The organisation the user last chose, as the user's record holds it.
std::optional<std::string> active_organisation(const std::optional<json::object>& record) {
  // A missing record, or anything other than a string under organisationId, counts as no choice.
  if (record)
    if (auto v = record->if_contains("organisationId"); v && v->is_string()) return std::string(v->as_string());
  return std::nullopt;
}

// Builds the header on one connection: the user's active organisations, the projects visible to
// the user, and the organisation to show as active.
json::object header(db::Connection& db, const std::string& user_id, const std::optional<std::string>& active_id) {
  json::array organisations, projects;
  json::value active = nullptr;
  for (const auto& r : db.query(sql::kMemberOrganisations, {user_id})) {
    auto o = kit::to_json(r, kHeaderOrganisation);
    // The JSON is copied before it is moved into the array, so active keeps its own value.
    if (active_id && *active_id == r.text("id")) active = o;
    organisations.push_back(std::move(o));
  }
  // When no organisation is chosen, or the chosen one is not among the active memberships, the
  // first by name stands in. A user with no memberships gets null.
  if (active.is_null() && !organisations.empty()) active = organisations.front();
  for (const auto& r : visible_projects(db, user_id)) projects.push_back(kit::to_json(r, kHeaderProject));
  return {{"organisations", std::move(organisations)},
          {"projects", std::move(projects)},
          {"userActiveOrganisation", std::move(active)}};
}

// The root layout: the user's record and the header's organisations and projects.
http::Response root_layout(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto lease = app.db->acquire();
  auto record = user_record(*lease, user.id);
  // A signed-in user with no record is answered as not signed in.
  if (!record) throw http::HttpError(401, "Not signed in");
  auto active = active_organisation(record);
  return http::ok({{"id", user.id}, {"user", *record}, {"header", header(*lease, user.id, active)}});
}

http::Response organisation_layout(App& app, http::Request& req) {
  const auto& user = req.require_user();
  const auto& org_id = req.param("organisationId");
  // Membership is required before any query runs.
  auto access = permissions::require_organisation_member(app, req, org_id);
  auto lease = app.db->acquire();
  auto org = lease->query_one(sql::kOrganisation, {org_id});
  if (!org) throw http::HttpError(404, "Organisation not found");
  auto record = user_record(*lease, user.id);
  json::array projects;
  for (const auto& r : visible_projects(*lease, user.id, org_id)) projects.push_back(kit::to_json(r, kOrganisationProject));
  std::int64_t pending = 0;
  // Without can_view_user_applications the query is skipped and the count stays 0.
  if (access.can("can_view_user_applications")) pending = lease->query_one(sql::kPendingApplications, {org_id})->integer("n");
  json::array templates;
  for (const auto& r : lease->query(sql::kOrganisationTemplates, {org_id}))
    templates.push_back(kit::to_json(r, kOrganisationTemplate));
  auto active = active_organisation(record);
  // isUsersPrimaryOrganisation is true when this is the user's chosen organisation, and also when
  // the user has chosen none. organisationAccess and isHostOrganisation are always true in this
  // reply.
  return http::ok({{"user", record ? json::value(*record) : json::value(nullptr)},
                   {"organisation", organisation_json(*org)},
                   {"projects", std::move(projects)},
                   {"organisationAccess", true},
                   {"isUsersPrimaryOrganisation", active ? *active == org_id : true},
                   {"isHostOrganisation", true},
                   {"orgPermissions", permissions::to_json(access.permissions)},
                   {"orgNonCritical",
                    {{"pendingApplicationsCount", pending}, {"organisationPermissionTemplates", std::move(templates)}}}});
}

http::Response project_layout(App& app, http::Request& req) {
  // The access result supplies the project id queried below, and its is_host value becomes
  // isHostOrganisation.
  auto access = permissions::require_project_member(app, req, req.param("organisationId"), req.param("projectId"));
  auto lease = app.db->acquire();
  auto row = lease->query_one(sql::kProject, {access.project_id});
  // The access check can pass while the row is still absent; that case answers 404.
  if (!row) throw http::HttpError(404, "Project not found");
  return http::ok({{"project", project_json(*row, row->text("base_currency"))},
                   {"projectAccess", true},
                   {"isHostOrganisation", access.is_host},
                   {"projectPermissions", permissions::to_json(access.permissions)}});
}

http::Response badge_counts(App& app, http::Request& req) {
  // The modules these counts belong to (approvals, observations, submittals, my items) are not
  // built yet: each fills its count here when it is.
  permissions::require_project_member(app, req, req.param("organisationId"), req.param("projectId"));
  return http::ok({{"pendingApprovalsCount", 0},
                   {"openObservationCount", 0},
                   {"pendingSubmittalReviewCount", 0},
                   {"myItemsActionRequiredCount", 0}});
}

// Lists the user's active memberships. Each entry carries the membership id, organisation id and
// role at the top level, and the organisation's name and logo under "organisation".
http::Response list_memberships(App& app, http::Request& req) {
  const auto& user = req.require_user();
  json::array list;
  for (const auto& r : app.db->query(sql::kMemberships, {user.id})) {
    auto m = kit::to_json(r, kMembership);
    m["organisation"] = kit::to_json(r, kMembershipOrganisation);
    list.push_back(std::move(m));
  }
  return http::ok({{"data", std::move(list)}});
}

http::Response set_active_organisation(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  // A missing id is passed on to the membership check as the empty string.
  auto org_id = form.text("organisationId", kOrganisationRule).value_or("");
  form.done();
  // The update below runs only after this check has passed.
  permissions::require_organisation_member(app, req, org_id);
  auto org = app.db->query_one(sql::kOrganisationName, {org_id});
  // Stored on the user's row; the name in the reply comes from the lookup just before.
  app.db->exec(sql::kSetActiveOrganisation, {org_id, user.id});
  return http::ok({{"organisationId", org_id},
                   {"organisationName", org->text("name")},
                   {"message", "Switching to " + org->text("name") + "..."}});
}

}  // namespace

// Adds or re-adds a user to an organisation inside the caller's transaction and returns the
// membership id. An existing row of any status is reactivated in place with the new role; a new
// row is inserted only when none exists. Example: a former member re-approved without a template
// becomes active again with the template they had before.
std::string add_organisation_member(db::Connection& tx, const std::string& organisation_id, const std::string& user_id,
                                    const std::string& role, const std::optional<std::string>& template_id) {
  if (auto existing = tx.query_one(sql::kMembership, {organisation_id, user_id})) {
    // A found row whose id is null gets a fresh id here, which the update then writes into it.
    auto id = existing->optional_text("id").value_or(core::new_id());
    tx.exec(sql::kRenewMembership, {id, role, template_id, organisation_id, user_id});
    return id;
  }
  auto id = core::new_id();
  tx.exec(sql::kInsertMembership, {id, organisation_id, user_id, role, template_id, core::now_text()});
  return id;
}

// Inserts a new project membership with a fresh id on each call; unlike add_organisation_member,
// it does not look for an existing row.
void add_project_member(db::Connection& tx, const std::string& project_id, const std::string& user_id,
                        const std::string& organisation_user_id, const std::string& role,
                        const std::optional<std::string>& template_id) {
  tx.exec(sql::kInsertProjectMember,
          {core::new_id(), project_id, user_id, organisation_user_id, role, template_id, core::now_text()});
}

}  // namespace vanoku::context

namespace vanoku {

// Registers this file's layout and membership routes, then those of the other context files. None
// of these routes names a permission; each handler checks sign-in or membership itself.
void register_context_routes(App& app) {
  using namespace context;
  app.router.get("/api/layout", [&app](http::Request& req) { return root_layout(app, req); });
  app.router.get("/api/organisation/{organisationId}/layout",
                 [&app](http::Request& req) { return organisation_layout(app, req); });
  app.router.get("/api/project/{organisationId}/{projectId}/layout",
                 [&app](http::Request& req) { return project_layout(app, req); });
  app.router.get("/api/project/{organisationId}/{projectId}/badge-counts",
                 [&app](http::Request& req) { return badge_counts(app, req); });
  app.router.get("/api/organisations/user", [&app](http::Request& req) { return list_memberships(app, req); });
  app.router.post("/api/settings/profile/organisation/set-active",
                  [&app](http::Request& req) { return set_active_organisation(app, req); });

  register_setup_routes(app);
  register_profile_routes(app);
  register_search_routes(app);
  register_preference_routes(app);
  register_application_routes(app);
  register_account_routes(app);
  register_settings_routes(app);
  register_application_review_routes(app);
  register_personal_document_routes(app);
}

}  // namespace vanoku
