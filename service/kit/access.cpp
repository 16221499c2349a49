/*
 * Enforces route permissions and loads records together with the caller's access.
 * install_access_guard has the router run a check before guarded handlers, choosing project or
 * organisation access by which address parameter is present, and check_declared_routes rejects at
 * start-up a route whose pattern names neither. project and organisation keep their result in
 * req.access, so a handler's later call reuses the guard's lookup. load_in_project and load_by_id
 * join that access to a row fetched by id.
 */
#include "kit/access.hpp"

#include <stdexcept>

#include "app.hpp"

namespace vanoku::kit {

namespace {
// nullptr when the address has no such parameter; the guard chooses its check by this.
const std::string* param(const http::Request& req, std::string_view name) {
  auto it = req.params.find(name);
  return it == req.params.end() ? nullptr : &it->second;
}
}  // namespace

void install_access_guard(App& app) {
  app.router.guard([&app](http::Request& req, const http::RouteInfo& route) {
    // projectId is tried first, so a route naming both is judged on the project, whose lookup also
    // uses the organisation.
    if (param(req, "projectId")) {
      auto access = project(app, req);
      if (!access.can(route.permission)) throw http::HttpError(403, "You don't have permission to do this.");
      // Archived projects block only state-changing methods; reads still pass.
      if (http::is_state_changing(route.method)) permissions::require_not_archived(access);
    } else if (param(req, "organisationId")) {
      auto access = organisation(app, req);
      if (!access.can(route.permission)) throw http::HttpError(403, "You don't have permission to do this.");
    } else {
      // Reaching here means the route names neither parameter, a programming error rather than a
      // client one.
      throw std::logic_error("route " + route.pattern + " declares a permission but names no project or organisation");
    }
  });
}

void check_declared_routes(const http::Router& router) {
  // Only routes with a permission are checked, by the literal placeholder text in their pattern.
  for (const auto& r : router.table())
    if (!r.permission.empty() && r.pattern.find("{projectId}") == std::string::npos &&
        r.pattern.find("{organisationId}") == std::string::npos)
      throw std::logic_error("route " + r.pattern + " declares " + r.permission +
                             " but names no project or organisation to hold it in");
}

// The guard's answer is kept on the request: a handler's kit::project or kit::load_in_project then
// costs no query. Within one request nothing changes what the user may reach before the handler asks.
permissions::ProjectAccess project(App& app, const http::Request& req) {
  const auto* org = param(req, "organisationId");
  const auto& project_id = req.param("projectId");
  // The kept access is reused only for the same project and, when the address names an
  // organisation, the same organisation; otherwise it is looked up again and replaced.
  if (const auto* kept = std::any_cast<permissions::ProjectAccess>(&req.access))
    if (kept->project_id == project_id && (!org || kept->organisation_id == *org)) return *kept;
  auto access = org ? permissions::require_project_member(app, req, *org, project_id)
                    : permissions::require_project_member(app, req, project_id);
  req.access = access;
  return access;
}

permissions::OrganisationAccess organisation(App& app, const http::Request& req) {
  const auto& organisation_id = req.param("organisationId");
  // A kept ProjectAccess fails this any_cast, so it never stands in for organisation access.
  if (const auto* kept = std::any_cast<permissions::OrganisationAccess>(&req.access))
    if (kept->organisation_id == organisation_id) return *kept;
  auto access = permissions::require_organisation_member(app, req, organisation_id);
  req.access = access;
  return access;
}

void require_may(const permissions::ProjectAccess& access, std::string_view code) {
  // The archived check comes before the code check, so an archived project refuses even a holder
  // of the code.
  permissions::require_not_archived(access);
  if (!access.can(code)) throw http::HttpError(403, "You don't have permission to do this.");
}

Loaded load_in_project(App& app, const http::Request& req, std::string_view sql, const std::string& id,
                       std::string_view not_found) {
  auto access = project(app, req);
  // Binding the project id as $2 makes a record of another project come back empty, the same 404
  // as a missing one.
  auto row = app.db->query_one(std::string(sql), {id, access.project_id});
  if (!row) throw http::HttpError(404, std::string(not_found));
  return {std::move(access), std::move(*row)};
}

Loaded load_by_id(App& app, const http::Request& req, std::string_view sql, const std::string& id,
                  std::string_view not_found, std::string_view code, bool changing) {
  // Signed-out callers fail before any query can show whether the record exists.
  req.require_user();
  auto row = app.db->query_one(std::string(sql), {id});
  if (!row) throw http::HttpError(404, std::string(not_found));
  // Outside its project the record does not exist either.
  const auto& user = req.require_user();
  auto lease = app.db->acquire();
  auto access = permissions::project_access(*lease, user.id, row->text("project_id"));
  // Non-members get the same 404 text as for a missing record; the code is checked only for
  // members.
  if (!access) throw http::HttpError(404, std::string(not_found));
  if (!code.empty() && !access->can(code)) throw http::HttpError(403, "You don't have permission to do this.");
  if (changing) permissions::require_not_archived(*access);
  return {std::move(*access), std::move(*row)};
}

}  // namespace vanoku::kit
