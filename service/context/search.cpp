// Global search: one call over every registered category the user may see.
#include <map>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/routes.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

constexpr int kLimit = 8;

// People of the project (or of the organisation) by name or e-mail address.
json::array search_directory(db::Connection& db, const SearchScope& s) {
  json::array out;
  if (s.project) {
    if (!s.project->can("can_view_directory")) return out;
    for (const auto& r : db.query(std::string("SELECT ") + kUserColumns +
                                      ", COALESCE(pm.id, pm.user_id) AS member_id FROM project_members pm "
                                      "JOIN users u ON u.id = pm.user_id WHERE pm.project_id = $1 AND "
                                      "(LOWER(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')) LIKE $2 "
                                      "ESCAPE '\\' OR LOWER(u.email) LIKE $2 ESCAPE '\\') ORDER BY u.email LIMIT 8",
                                  {s.project->project_id, s.pattern}))
      out.push_back(json::object{{"id", r.text("user_id")},
                                 {"title", display_name(r)},
                                 {"subtitle", r.text("user_email")},
                                 {"url", "/directory/people?userId=" + r.text("user_id")}});
  } else if (s.organisation) {
    if (!s.organisation->can("can_view_directory")) return out;
    for (const auto& r : db.query(std::string("SELECT ") + kUserColumns +
                                      " FROM organisation_members om JOIN users u ON u.id = om.user_id "
                                      "WHERE om.organisation_id = $1 AND om.status = 'active' AND "
                                      "(LOWER(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')) LIKE $2 "
                                      "ESCAPE '\\' OR LOWER(u.email) LIKE $2 ESCAPE '\\') ORDER BY u.email LIMIT 8",
                                  {s.organisation->organisation_id, s.pattern}))
      out.push_back(json::object{{"id", r.text("user_id")},
                                 {"title", display_name(r)},
                                 {"subtitle", r.text("user_email")},
                                 {"url", "/directory?userId=" + r.text("user_id")}});
  }
  return out;
}

}  // namespace

void register_search_routes(App& app) {
  app.search_categories["directory"] = search_directory;

  app.router.get("/api/search", [&app](http::Request& req) {
    const auto& user = req.require_user();
    SearchScope scope;
    scope.user_id = user.id;
    scope.text = req.query("q").value_or("");
    while (!scope.text.empty() && std::isspace(static_cast<unsigned char>(scope.text.back()))) scope.text.pop_back();
    while (!scope.text.empty() && std::isspace(static_cast<unsigned char>(scope.text.front()))) scope.text.erase(0, 1);
    json::object results;
    auto org = req.query("organisationId").value_or("");
    auto project = req.query("projectId").value_or("");
    if (scope.text.size() < 2 || scope.text.size() > 200 || org.empty()) return http::ok({{"results", results}});
    scope.pattern = like_pattern(scope.text);
    if (!project.empty()) scope.project = permissions::require_project_member(app, req, org, project);
    else scope.organisation = permissions::require_organisation_member(app, req, org);
    auto lease = app.db->acquire();
    for (const auto& [category, provider] : app.search_categories) {
      auto found = provider(*lease, scope);
      if (found.size() > kLimit) found.resize(kLimit);
      if (!found.empty()) results[category] = std::move(found);
    }
    return http::ok({{"results", std::move(results)}});
  });
}

}  // namespace vanoku::context
