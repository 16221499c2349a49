// Folder permissions: grants of levels (view, edit, delete, manage) to permission templates. A
// grant reaches the folder's subfolders and the programs inside them (see FolderRights).
#include <set>

#include "app.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::program {

namespace json = boost::json;

namespace {

// The project access of the request plus the folder id from the path.
struct Addressed {
  permissions::ProjectAccess access;
  std::string folder_id;
};

// The folder of the address, when the user may administer it.
Addressed managed_folder(App& app, http::Request& req, db::Connection& db) {
  auto access = kit::project(app, req);
  FolderRights rights(db, access, req.require_user().id);
  auto id = req.param("folderId");
  // A folder that is unknown or not viewable answers 404, as if absent; a viewable folder without
  // manage rights answers 403.
  if (!rights.folder(id) || !rights.may(id, Level::view)) throw http::HttpError(404, "Folder not found");
  if (!rights.may(id, Level::manage)) throw http::HttpError(403, "You don't have permission to do this.");
  return {std::move(access), id};
}

json::array level_array(const std::vector<std::string>& levels) {
  json::array out;
  for (const auto& l : levels) out.emplace_back(l);
  return out;
}

http::Response list_grants(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto f = managed_folder(app, req, *db);
  json::array grants, templates;
  // The query returns the whole project's grants; those of other folders are dropped here.
  for (const auto& g : db->query(sql::kProjectGrants, {f.access.project_id})) {
    if (g.text("folder_id") != f.folder_id) continue;
    grants.push_back({{"id", g.text("id")},
                      {"template", {{"id", g.text("permission_template_id")}, {"name", g.text("template_name")}}},
                      {"permissions", level_array(grant_levels(g.text("permissions")))},
                      {"dateGranted", g.text("date_granted")}});
  }
  for (const auto& t : db->query(sql::kProjectTemplates, {f.access.host_organisation_id, f.access.project_id}))
    templates.push_back({{"id", t.text("id")}, {"name", t.text("name")}});
  return http::ok({{"data", {{"permissions", std::move(grants)}, {"availableTemplates", std::move(templates)}}}});
}

http::Response grant(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto f = managed_folder(app, req, *db);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto template_id = form.id("permissionTemplateId", {.label = "Template"});
  if (!template_id) form.fault("permissionTemplateId", "Choose a template");
  const auto* list = form.list("permissions", {.label = "Permissions"});
  std::vector<std::string> levels;
  if (list) {
    for (const auto& v : *list) {
      // Each entry must be one of the four names; the first bad entry records a fault and stops
      // the scan.
      if (!v.is_string() || !std::set<std::string>{"view", "edit", "delete", "manage"}.count(std::string(v.as_string()))) {
        form.fault("permissions", "Permissions are view, edit, delete and manage");
        break;
      }
      levels.emplace_back(v.as_string());
    }
  }
  // Reports an empty list only when no other permissions fault was recorded.
  if (levels.empty() && !form.faulted("permissions")) form.fault("permissions", "Choose at least one permission level");
  form.done();
  bool known = false;
  // The template must be one of this project's templates; otherwise the request answers 404.
  for (const auto& t : db->query(sql::kProjectTemplates, {f.access.host_organisation_id, f.access.project_id}))
    known = known || t.text("id") == *template_id;
  if (!known) throw http::HttpError(404, "Template not found");
  db->exec(sql::kUpsertGrant, {core::new_id(), f.folder_id, *template_id, json::serialize(level_array(levels)),
                               req.require_user().id, core::now_text()});
  return http::ok({{"message", "Permission granted"}});
}

http::Response revoke(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto f = managed_folder(app, req, *db);
  // The delete is limited to this folder, so a grant id from another folder, or no permissionId at
  // all, answers 404.
  if (db->exec(sql::kDeleteGrant, {req.query("permissionId").value_or(""), f.folder_id}) == 0)
    throw http::HttpError(404, "Permission not found");
  return http::ok({{"message", "Permission removed"}});
}

}  // namespace

// All three routes require kCreateCode; managed_folder adds the manage check for the folder
// itself.
void register_grant_routes(App& app) {
  const auto path = kFolders + "/{folderId}/permissions";
  app.router.get(path, http::permission(kCreateCode), [&app](http::Request& req) { return list_grants(app, req); });
  app.router.post(path, http::permission(kCreateCode), [&app](http::Request& req) { return grant(app, req); });
  app.router.del(path, http::permission(kCreateCode), [&app](http::Request& req) { return revoke(app, req); });
}

}  // namespace vanoku::program
