// Global search: one call over every registered category the user may see.
#include <map>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/routes.hpp"
#include "kit/rows.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// People whose name or e-mail address holds the pattern ($2), of a project or of an organisation ($1).
const std::string kProjectPeople = std::string("SELECT ") + kUserColumns +
                                   ", COALESCE(pm.id, pm.user_id) AS member_id FROM project_members pm "
                                   "JOIN users u ON u.id = pm.user_id WHERE pm.project_id = $1 AND "
                                   "(LOWER(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')) LIKE $2 "
                                   "ESCAPE '\\' OR LOWER(u.email) LIKE $2 ESCAPE '\\') ORDER BY u.email LIMIT 8";
const std::string kOrganisationPeople = std::string("SELECT ") + kUserColumns +
                                        " FROM organisation_members om JOIN users u ON u.id = om.user_id "
                                        "WHERE om.organisation_id = $1 AND om.status = 'active' AND "
                                        "(LOWER(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')) LIKE $2 "
                                        "ESCAPE '\\' OR LOWER(u.email) LIKE $2 ESCAPE '\\') ORDER BY u.email LIMIT 8";
}  // namespace sql

constexpr int kLimit = 8;
constexpr std::size_t kShortest = 2, kLongest = 200;

// A person found: the columns of the hit, with the name as its title and the page it opens.
const kit::RowShape kPersonId{{"id", "user_id"}};
const kit::RowShape kPersonSubtitle{{"subtitle", "user_email"}};

json::object person_hit(const db::Row& r, const std::string& page) {
  auto hit = kit::to_json(r, kPersonId);
  hit["title"] = display_name(r);
  for (auto& [member, value] : kit::to_json(r, kPersonSubtitle)) hit[member] = value;
  hit["url"] = page + r.text("user_id");
  return hit;
}

// People of the project (or of the organisation) by name or e-mail address.
json::array search_directory(db::Connection& db, const SearchScope& s) {
  json::array out;
  if (s.project) {
    if (!s.project->can("can_view_directory")) return out;
    for (const auto& r : db.query(sql::kProjectPeople, {s.project->project_id, s.pattern}))
      out.push_back(person_hit(r, "/directory/people?userId="));
  } else if (s.organisation) {
    if (!s.organisation->can("can_view_directory")) return out;
    for (const auto& r : db.query(sql::kOrganisationPeople, {s.organisation->organisation_id, s.pattern}))
      out.push_back(person_hit(r, "/directory?userId="));
  }
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  return text;
}

// Asks every category for its hits (at most kLimit each); categories with none are left out.
http::Response search_everything(App& app, http::Request& req) {
  const auto& user = req.require_user();
  SearchScope scope;
  scope.user_id = user.id;
  scope.text = trimmed(req.query("q").value_or(""));
  json::object results;
  auto org = req.query("organisationId").value_or("");
  auto project = req.query("projectId").value_or("");
  if (scope.text.size() < kShortest || scope.text.size() > kLongest || org.empty()) return http::ok({{"results", results}});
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
}

}  // namespace

void register_search_routes(App& app) {
  app.search_categories["directory"] = search_directory;
  app.router.get("/api/search", [&app](http::Request& req) { return search_everything(app, req); });
}

}  // namespace vanoku::context
