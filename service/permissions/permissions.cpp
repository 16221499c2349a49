/*
 * Works out what a signed-in user may do in an organisation or a project, and wraps that in
 * request guards. organisation_access and project_access read the membership rows and decide
 * whether the user reaches the scope at all; they then call compute_map for the codes held. The
 * require_* guards run those lookups on a pooled connection, turning no access into 404 and a
 * missing code into 403. The project lookup without an organisation tries the host organisation
 * first, then the organisation named by the user's project membership. Access values are built
 * anew on every call.
 */
#include "permissions/permissions.hpp"

#include <algorithm>

#include "app.hpp"
#include "core/random.hpp"

namespace vanoku::permissions {

// The keys follow the map's sorted category order, and each category's codes keep the order
// compute_map gave them.
boost::json::object to_json(const PermissionMap& map) {
  boost::json::object out;
  for (const auto& [category, codes] : map) {
    boost::json::array list;
    for (const auto& c : codes) list.emplace_back(c);
    out[category] = std::move(list);
  }
  return out;
}

// Every category is searched in turn, so a code counts as held whatever category it is filed
// under.
bool holds(const PermissionMap& map, std::string_view code) {
  for (const auto& [category, codes] : map)
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
  return false;
}

bool is_admin_role(std::string_view role) { return role == "owner" || role == "admin"; }

namespace {

// The codes of one scope the member holds: everything for administrators, otherwise the
// template's codes with the member's overrides applied (an override wins over the template).
PermissionMap compute_map(db::Connection& db, std::string_view scope, bool everything,
                          const std::optional<std::string>& template_id, const std::string& user_id,
                          const std::string& organisation_id, const std::string& project_id) {
  // Each permission of the scope comes back with NULL template or override columns when neither
  // has an entry for it. The override join is limited to the same scope and to the organisation or
  // project asked about, so an organisation override never enters a project map or the reverse.
  auto rows = db.query(
      "SELECT p.name, p.category, tp.value AS template_value, o.value AS override_value "
      "FROM permissions p "
      "LEFT JOIN template_permissions tp ON tp.permission_id = p.id AND tp.permission_template_id = $1 "
      "LEFT JOIN user_permission_overrides o ON o.permission_id = p.id AND o.user_id = $2 AND o.scope = $3 "
      "  AND ((o.scope = 'organisation' AND o.organisation_id = $4) OR (o.scope = 'project' AND o.project_id = $5)) "
      "WHERE p.scope = $3 ORDER BY p.category, p.name",
      {template_id.value_or(""), user_id, std::string(scope), organisation_id, project_id});
  PermissionMap map;
  for (const auto& r : rows) {
    // Resolution for each permission: administrators get it regardless. Otherwise an override
    // decides, with nonzero meaning on and zero off, so an override can also take a template's
    // code away. Failing that the template row decides, and with neither the code stays off.
    // Example: template 1 with override 0 gives off; no template row with override 1 gives on.
    bool on = everything;
    if (!everything) {
      if (!r.is_null("override_value")) on = r.integer("override_value") != 0;
      else if (!r.is_null("template_value")) on = r.integer("template_value") != 0;
    }
    if (!on) continue;
    // Permissions without a category are filed under "general".
    auto& list = map[r.optional_text("category").value_or("general")];
    auto name = r.text("name");
    // If the joins yield one permission on several rows, its name is still listed only once.
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
  }
  return map;
}

}  // namespace

std::optional<OrganisationAccess> organisation_access(db::Connection& db, const std::string& user_id,
                                                      const std::string& organisation_id) {
  // Only an active membership counts; any other status means no access, which the guards answer
  // with 404.
  auto m = db.query_one(
      "SELECT id, role, organisation_permission_template_id FROM organisation_members "
      "WHERE organisation_id = $1 AND user_id = $2 AND status = 'active'",
      {organisation_id, user_id});
  if (!m) return std::nullopt;
  OrganisationAccess a;
  a.organisation_id = organisation_id;
  if (auto id = m->optional_text("id")) {
    a.organisation_user_id = *id;
  } else {
    // Memberships made without an identifier get one on first use.
    a.organisation_user_id = core::new_id();
    // Only a still-missing identifier is filled in; an existing one is never replaced.
    db.exec("UPDATE organisation_members SET id = $1 WHERE organisation_id = $2 AND user_id = $3 AND id IS NULL",
            {a.organisation_user_id, organisation_id, user_id});
  }
  a.administrator = is_admin_role(m->text("role"));
  // Passing administrator as `everything` gives owners and admins every organisation code,
  // whatever their template and overrides say.
  a.permissions = compute_map(db, "organisation", a.administrator, m->optional_text("organisation_permission_template_id"),
                              user_id, organisation_id, "");
  return a;
}

std::optional<ProjectAccess> project_access(db::Connection& db, const std::string& user_id,
                                            const std::string& organisation_id, const std::string& project_id) {
  // One row joins the project with the user's active membership of the organisation they come
  // through, which need not be the host, and with their project membership if there is one. No row
  // means the project does not exist, or the user is not an active member of that organisation.
  auto r = db.query_one(
      "SELECT p.organisation_id AS host_id, p.archived_at, om.id AS org_user_id, om.role AS org_role, "
      "  pm.user_id AS member_user, pm.role AS project_role, pm.organisation_user_id, pm.project_permission_template_id "
      "FROM projects p "
      "JOIN organisation_members om ON om.organisation_id = $2 AND om.user_id = $3 AND om.status = 'active' "
      "LEFT JOIN project_members pm ON pm.project_id = p.id AND pm.user_id = $3 "
      "WHERE p.id = $1",
      {project_id, organisation_id, user_id});
  if (!r) return std::nullopt;
  ProjectAccess a;
  a.organisation_id = organisation_id;
  a.project_id = project_id;
  a.host_organisation_id = r->text("host_id");
  // org_user_id comes from an inner join on the active membership, so a row always carries the
  // column; the fallback only covers a NULL identifier.
  a.organisation_user_id = r->optional_text("org_user_id").value_or("");
  a.is_host = a.host_organisation_id == organisation_id;
  a.archived = !r->is_null("archived_at");
  // Organisation admins reach every project their own organisation hosts, whether or not they are
  // project members; admins of a guest organisation get no such reach.
  const bool org_admin_of_host = a.is_host && is_admin_role(r->text("org_role"));
  bool member = false;
  if (!r->is_null("member_user")) {
    // The membership names the organisation the person belongs to the project through.
    auto through = r->optional_text("organisation_user_id");
    // A project membership counts only through the organisation it names. With an
    // organisation_user_id it must be this very membership; without one, it counts only when asked
    // through the host. Example: a user in the project through organisation B, asked about through
    // A, is not a member here.
    member = through ? (*through == a.organisation_user_id) : a.is_host;
  }
  // Neither a member nor a host admin: no access, which the guards report as 404.
  if (!member && !org_admin_of_host) return std::nullopt;
  const bool everything = org_admin_of_host || (member && is_admin_role(r->text("project_role")));
  // A host admin who is not a project member has no project template, which `everything` makes
  // irrelevant.
  a.permissions = compute_map(db, "project", everything,
                              member ? r->optional_text("project_permission_template_id") : std::nullopt, user_id, "",
                              project_id);
  return a;
}

std::optional<ProjectAccess> project_access(db::Connection& db, const std::string& user_id,
                                            const std::string& project_id) {
  // An unknown project stops here. Otherwise the host is tried first, so host members and host
  // admins resolve without the second lookup.
  auto host = db.query_one("SELECT organisation_id FROM projects WHERE id = $1", {project_id});
  if (!host) return std::nullopt;
  if (auto a = project_access(db, user_id, host->text("organisation_id"), project_id)) return a;
  // Otherwise the organisation comes from the membership record the project membership names. A
  // project membership without one, not reachable through the host, gives no access.
  auto through = db.query_one(
      "SELECT om.organisation_id FROM project_members pm JOIN organisation_members om ON om.id = pm.organisation_user_id "
      "WHERE pm.project_id = $1 AND pm.user_id = $2",
      {project_id, user_id});
  if (!through) return std::nullopt;
  // The second call repeats every check for that organisation, including that the membership is
  // active.
  return project_access(db, user_id, through->text("organisation_id"), project_id);
}

OrganisationAccess require_organisation_member(App& app, const http::Request& req, const std::string& organisation_id) {
  // Signed-out requests fail here, before any connection is taken from the pool.
  const auto& user = req.require_user();
  auto lease = app.db->acquire();
  auto a = organisation_access(*lease, user.id, organisation_id);
  if (!a) throw http::HttpError(404, "Organisation not found");
  return std::move(*a);
}

OrganisationAccess require_organisation_permission(App& app, const http::Request& req,
                                                   const std::string& organisation_id, std::string_view code) {
  // Membership is checked first, so a non-member gets 404 rather than 403 and learns nothing about
  // the organisation.
  auto a = require_organisation_member(app, req, organisation_id);
  if (!a.can(code)) throw http::HttpError(403, "You don't have permission to do this.");
  return a;
}

ProjectAccess require_project_member(App& app, const http::Request& req, const std::string& organisation_id,
                                     const std::string& project_id) {
  const auto& user = req.require_user();
  auto lease = app.db->acquire();
  auto a = project_access(*lease, user.id, organisation_id, project_id);
  if (!a) throw http::HttpError(404, "Project not found");
  return std::move(*a);
}

ProjectAccess require_project_member(App& app, const http::Request& req, const std::string& project_id) {
  const auto& user = req.require_user();
  auto lease = app.db->acquire();
  // Resolves the organisation itself, host first, as the three-argument project_access does.
  auto a = project_access(*lease, user.id, project_id);
  if (!a) throw http::HttpError(404, "Project not found");
  return std::move(*a);
}

ProjectAccess require_project_permission(App& app, const http::Request& req, const std::string& project_id,
                                         std::string_view code) {
  auto a = require_project_member(app, req, project_id);
  if (!a.can(code)) throw http::HttpError(403, "You don't have permission to do this.");
  return a;
}

ProjectAccess require_project_permission(App& app, const http::Request& req, const std::string& organisation_id,
                                         const std::string& project_id, std::string_view code) {
  auto a = require_project_member(app, req, organisation_id, project_id);
  if (!a.can(code)) throw http::HttpError(403, "You don't have permission to do this.");
  return a;
}

void require_not_archived(const ProjectAccess& access) {
  // Reads only the flag taken when the access was built.
  if (access.archived) throw http::HttpError(403, kArchivedMessage);
}

}  // namespace vanoku::permissions
