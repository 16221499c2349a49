// Saved views of the shared data table (/api/data-table-presets). A view belongs to its author
// (scope 'user'), to an organisation or to a project. A user sees their own views of a table and the
// shared views of the organisations and projects they belong to; a shared view is changed by its
// author or by an administrator of the organisation or project it is shared with.
#include <optional>
#include <string>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
constexpr const char* kView =
    "SELECT id, table_key, name, scope, user_id, organisation_id, project_id, config, created_at, updated_at "
    "FROM data_table_presets WHERE id = $1";
constexpr const char* kViewsListed =
    "SELECT id, table_key, name, scope, user_id, organisation_id, project_id, config, created_at, updated_at "
    "FROM data_table_presets WHERE table_key = $1 AND ("
    "  (scope = 'user' AND user_id = $2)"
    "  OR (scope = 'organisation' AND $3 = 1 AND organisation_id = $4)"
    "  OR (scope = 'project' AND $5 = 1 AND project_id = $6)) "
    "ORDER BY name, created_at";
constexpr const char* kProjectRoles =
    "SELECT om.role AS org_role, pm.role AS project_role FROM projects p "
    "LEFT JOIN organisation_members om ON om.organisation_id = p.organisation_id AND om.user_id = $2 "
    "  AND om.status = 'active' "
    "LEFT JOIN project_members pm ON pm.project_id = p.id AND pm.user_id = $2 "
    "WHERE p.id = $1";
constexpr const char* kNameClash =
    "SELECT id FROM data_table_presets WHERE table_key = $1 AND LOWER(name) = LOWER($2) AND id <> $3 AND ("
    "  (scope = 'user' AND user_id = $4) OR (scope = 'organisation' AND organisation_id = $5) "
    "  OR (scope = 'project' AND project_id = $6)) LIMIT 1";
constexpr const char* kInsertView =
    "INSERT INTO data_table_presets (id, table_key, name, scope, user_id, organisation_id, project_id, config, "
    "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9)";
constexpr const char* kUpdateView =
    "UPDATE data_table_presets SET name = COALESCE($1, name), config = COALESCE($2, config), updated_at = $3 "
    "WHERE id = $4";
constexpr const char* kDeleteView = "DELETE FROM data_table_presets WHERE id = $1";
}  // namespace sql

const kit::Rule kNameRule{.label = "The name", .max = 200};
const kit::Rule kTableKeyRule{.label = "The table"};
const kit::Rule kScopeRule{.label = "Scope"};
const kit::Rule kOrganisationRule{.label = "Organisation"};
const kit::Rule kProjectRule{.label = "Project"};

// A view as JSON, before and after its configuration and the viewer's right to change it.
const kit::RowShape kViewHead{
    {"id", "id"},
    {"tableKey", "table_key"},
    {"name", "name"},
    {"scope", "scope"},
    {"organisationId", "organisation_id", kit::nullable},
    {"projectId", "project_id", kit::nullable},
};
const kit::RowShape kViewTail{
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

// Whether the user administers the project: an administrator of its host organisation, or a project
// member with an administrator role.
bool administers_project(db::Connection& db, const std::string& user_id, const std::string& project_id) {
  auto r = db.query_one(sql::kProjectRoles, {project_id, user_id});
  if (!r) return false;
  return permissions::is_admin_role(r->optional_text("org_role").value_or("")) ||
         permissions::is_admin_role(r->optional_text("project_role").value_or(""));
}

struct Viewer {
  bool sees = false;
  bool may_change = false;
};

// What the user may do with a stored view.
Viewer viewer_of(db::Connection& db, const std::string& user_id, const db::Row& view) {
  const auto scope = view.text("scope");
  const bool author = view.text("user_id") == user_id;
  if (scope == "user") return {author, author};
  if (scope == "organisation") {
    auto access = permissions::organisation_access(db, user_id, view.text("organisation_id"));
    if (!access) return {};
    return {true, author || access->administrator};
  }
  auto project_id = view.text("project_id");
  if (!permissions::project_access(db, user_id, project_id)) return {};
  return {true, author || administers_project(db, user_id, project_id)};
}

json::object view_json(const db::Row& r, bool may_change) {
  json::error_code ec;
  json::value config = json::parse(r.text("config"), ec);
  if (ec || !config.is_object()) config = json::object{};
  auto out = kit::to_json(r, kViewHead);
  out["config"] = std::move(config);
  out["createdBy"] = r.text("user_id");
  out["canEdit"] = may_change;
  for (auto& [k, v] : kit::to_json(r, kViewTail)) out[k] = v;
  return out;
}

// The view's name: required, at most kNameRule.max characters.
std::optional<std::string> read_name(kit::Form& form) {
  auto name = form.text("name", kNameRule);
  if (!name && !form.faulted("name")) form.fault("name", "Enter a name for the view");
  return name;
}

// The view's configuration as stored JSON text; only an object is accepted.
std::optional<std::string> read_config(kit::Form& form, const json::object& body) {
  auto it = body.find("config");
  if (it == body.end() || !it->value().is_object()) {
    form.fault("config", "The view has no configuration");
    return std::nullopt;
  }
  return json::serialize(it->value());
}

// Two views listed together (the same table; the user's own, or shared in the same organisation or
// project) cannot share a name, compared without regard to case: 409.
void require_free_name(db::Connection& db, const std::string& table_key, const std::string& name,
                       const std::string& user_id, const std::optional<std::string>& organisation_id,
                       const std::optional<std::string>& project_id, const std::string& except_id = "") {
  auto clash = db.query_one(sql::kNameClash, {table_key, name, except_id, user_id, organisation_id.value_or(""),
                                              project_id.value_or("")});
  if (clash) throw http::HttpError(409, "A view named \"" + name + "\" already exists for this table. Choose another name.");
}

// Loads a view the user can see, with what they may do with it (404 when they cannot see it).
std::pair<db::Row, Viewer> load_view(db::Connection& db, const std::string& user_id, const std::string& id) {
  auto row = db.query_one(sql::kView, {id});
  if (!row) throw http::HttpError(404, "View not found");
  auto viewer = viewer_of(db, user_id, *row);
  if (!viewer.sees) throw http::HttpError(404, "View not found");
  return {std::move(*row), viewer};
}

http::Response list_views(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto table_key = req.query("tableKey").value_or("");
  if (table_key.empty()) return http::fail(400, "tableKey is required");
  auto organisation_id = req.query("organisationId").value_or("");
  auto project_id = req.query("projectId").value_or("");
  auto db = app.db->acquire();
  // Shared views are listed only for a place the user belongs to.
  bool organisation_member =
      !organisation_id.empty() && permissions::organisation_access(*db, user.id, organisation_id).has_value();
  bool project_member = !project_id.empty() && permissions::project_access(*db, user.id, project_id).has_value();
  auto rows = db->query(sql::kViewsListed,
                        {table_key, user.id, organisation_member, organisation_id, project_member, project_id});
  json::array presets;
  for (const auto& r : rows) presets.push_back(view_json(r, viewer_of(*db, user.id, r).may_change));
  return http::ok({{"presets", std::move(presets)}});
}

http::Response save_view(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto table_key = form.text("tableKey", kTableKeyRule);
  if (!table_key && !form.faulted("tableKey")) form.fault("tableKey", "The table is not named");
  auto name = read_name(form);
  auto config = read_config(form, body);
  auto scope = form.text("scope", kScopeRule).value_or("user");
  auto organisation_id = form.text("organisationId", kOrganisationRule);
  auto project_id = form.text("projectId", kProjectRule);
  form.done();
  auto db = app.db->acquire();
  // The place a view is saved in must be one the user belongs to, whatever its scope.
  if (organisation_id && !permissions::organisation_access(*db, user.id, *organisation_id))
    throw http::HttpError(404, "Organisation not found");
  if (project_id && !permissions::project_access(*db, user.id, *project_id))
    throw http::HttpError(404, "Project not found");
  if (scope == "organisation" && !organisation_id)
    throw http::ValidationError({{"scope", {"An organisation view needs an organisation"}}});
  if (scope == "project" && !project_id)
    throw http::ValidationError({{"scope", {"A project view needs a project"}}});
  if (scope != "user" && scope != "organisation" && scope != "project")
    throw http::ValidationError({{"scope", {"Choose user, organisation or project"}}});
  require_free_name(*db, *table_key, *name, user.id, organisation_id, project_id);
  auto id = core::new_id();
  db->exec(sql::kInsertView, {id, *table_key, *name, scope, user.id, organisation_id, project_id, *config, core::now_text()});
  auto row = db->query_one(sql::kView, {id});
  return http::ok({{"preset", view_json(*row, true)}});
}

http::Response change_view(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  auto db = app.db->acquire();
  auto [view, viewer] = load_view(*db, user.id, req.param("id"));
  if (!viewer.may_change) throw http::HttpError(403, "You don't have permission to change this view.");
  kit::Form form(body);
  std::optional<std::string> name, config;
  if (form.has("name")) name = read_name(form);
  if (form.has("config")) config = read_config(form, body);
  form.done();
  if (!name && !config) throw http::ValidationError({{"name", {"Nothing to change"}}});
  if (name)
    require_free_name(*db, view.text("table_key"), *name, view.text("user_id"), view.optional_text("organisation_id"),
                      view.optional_text("project_id"), view.text("id"));
  db->exec(sql::kUpdateView, {name, config, core::now_text(), view.text("id")});
  auto row = db->query_one(sql::kView, {view.text("id")});
  return http::ok({{"preset", view_json(*row, true)}});
}

http::Response delete_view(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto db = app.db->acquire();
  auto [view, viewer] = load_view(*db, user.id, req.param("id"));
  if (!viewer.may_change) throw http::HttpError(403, "You don't have permission to delete this view.");
  db->exec(sql::kDeleteView, {view.text("id")});
  return http::ok();
}

}  // namespace

void register_presets_routes(App& app) {
  const char* kViews = "/api/data-table-presets";
  const char* kOneView = "/api/data-table-presets/{id}";
  app.router.get(kViews, [&app](http::Request& req) { return list_views(app, req); });
  app.router.post(kViews, [&app](http::Request& req) { return save_view(app, req); });
  app.router.patch(kOneView, [&app](http::Request& req) { return change_view(app, req); });
  app.router.del(kOneView, [&app](http::Request& req) { return delete_view(app, req); });
}

}  // namespace vanoku
