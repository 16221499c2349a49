/*
 * HTTP endpoints for permission templates. They list each scope's catalogue of codes, create,
 * replace, rename and delete templates, and show the template-by-permission matrix of an
 * organisation or a project. They also assign a template to a member and run module template
 * activations. Each handler loads what it acts on, then passes a guard from permissions.hpp:
 * management needs can_manage_permissions, and a project's templates are managed only by its host
 * organisation while the project is not archived. Bodies are validated through kit::Form, and
 * writes made of several statements run in one transaction. Templates whose name contains "owner"
 * in any case can't be changed, and no template may be given such a name.
 */
#include "permissions/routes.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::permissions {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// One shared column list, so every template query yields the columns kTemplateShape reads.
constexpr const char* kTemplateColumns = "id, name, description, icon, scope, project_id, organisation_id, date_created";
constexpr const char* kCatalogue =
    "SELECT id, name, description, category, scope FROM permissions WHERE scope = $1 ORDER BY category, name";
// Rows with any value other than 1 are left out, so permission_rows treats switched-off entries
// like absent ones.
constexpr const char* kEnabledInTemplate =
    "SELECT permission_id FROM template_permissions WHERE permission_template_id = $1 AND CAST(value AS INTEGER) = 1";
constexpr const char* kTemplate = "SELECT id, name, scope, organisation_id, project_id FROM permission_templates WHERE id = $1";
constexpr const char* kClearTemplatePermissions = "DELETE FROM template_permissions WHERE permission_template_id = $1";
// Used to drop ids that are unknown or belong to the other scope, instead of storing them.
constexpr const char* kPermissionInScope = "SELECT id FROM permissions WHERE id = $1 AND scope = $2";
constexpr const char* kAddTemplatePermission =
    "INSERT INTO template_permissions (id, permission_template_id, permission_id, value) VALUES ($1, $2, $3, 1)";
constexpr const char* kInsertTemplate =
    "INSERT INTO permission_templates (id, name, description, icon, scope, project_id, organisation_id, date_created) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
constexpr const char* kTemplatePermissions =
    "SELECT permission_id, value FROM template_permissions WHERE permission_template_id = $1";
constexpr const char* kUpdateTemplate = "UPDATE permission_templates SET name = $1, description = $2, icon = $3 WHERE id = $4";
constexpr const char* kRenameTemplate = "UPDATE permission_templates SET name = $1 WHERE id = $2";
// This and kUnassignFromProjectMembers run before the template row is deleted, so no membership
// keeps pointing at it.
constexpr const char* kUnassignFromOrganisationMembers =
    "UPDATE organisation_members SET organisation_permission_template_id = NULL "
    "WHERE organisation_permission_template_id = $1";
constexpr const char* kUnassignFromProjectMembers =
    "UPDATE project_members SET project_permission_template_id = NULL WHERE project_permission_template_id = $1";
constexpr const char* kDeleteTemplate = "DELETE FROM permission_templates WHERE id = $1";
const std::string kOrganisationTemplates = std::string("SELECT ") + kTemplateColumns +
                                           " FROM permission_templates WHERE organisation_id = $1 AND scope = 'organisation' "
                                           "ORDER BY date_created, name";
// Organisation-wide project templates: project scope with no project, offered in every project the
// organisation hosts (see kProjectTemplates).
const std::string kOrganisationProjectTemplates =
    std::string("SELECT ") + kTemplateColumns +
    " FROM permission_templates WHERE organisation_id = $1 AND scope = 'project' AND project_id IS NULL "
    "ORDER BY date_created, name";
const std::string kOrganisationPeople = std::string("SELECT ") + context::kUserColumns +
                                        ", om.id AS organisation_user_id, o.name AS organisation_name, "
                                        "om.organisation_permission_template_id AS template_id "
                                        "FROM organisation_members om JOIN users u ON u.id = om.user_id "
                                        "JOIN organisations o ON o.id = om.organisation_id "
                                        "WHERE om.organisation_id = $1 ORDER BY u.email";
// A project's own templates together with its host's organisation-wide project templates; $2 is
// the host organisation.
const std::string kProjectTemplates = std::string("SELECT ") + kTemplateColumns +
                                      " FROM permission_templates WHERE scope = 'project' AND "
                                      "(project_id = $1 OR (project_id IS NULL AND organisation_id = $2)) "
                                      "ORDER BY date_created, name";
// The organisation shown for a person is the one their project membership names, or their
// membership of the host organisation when it names none. The LEFT JOINs keep people with no
// matching membership, with NULL organisation columns, which is why kPersonShape marks them
// nullable.
const std::string kProjectPeople = std::string("SELECT ") + context::kUserColumns +
                                   ", COALESCE(pm.organisation_user_id, om.id) AS organisation_user_id, "
                                   "o.name AS organisation_name, pm.project_permission_template_id AS template_id "
                                   "FROM project_members pm JOIN users u ON u.id = pm.user_id "
                                   "JOIN projects p ON p.id = pm.project_id "
                                   "LEFT JOIN organisation_members om ON (pm.organisation_user_id IS NOT NULL AND "
                                   "om.id = pm.organisation_user_id) OR (pm.organisation_user_id IS NULL AND "
                                   "om.user_id = pm.user_id AND om.organisation_id = p.organisation_id) "
                                   "LEFT JOIN organisations o ON o.id = om.organisation_id "
                                   "WHERE pm.project_id = $1 ORDER BY u.email";
// Limiting by organisation_id keeps a membership id of another organisation from being changed;
// zero rows changed turns into 404.
constexpr const char* kAssignOrganisationTemplate =
    "UPDATE organisation_members SET organisation_permission_template_id = $1 WHERE id = $2 AND organisation_id = $3";
// Members are addressed by user within the project; zero rows changed turns into 404.
constexpr const char* kAssignProjectTemplate =
    "UPDATE project_members SET project_permission_template_id = $1 WHERE project_id = $2 AND user_id = $3";
}  // namespace sql

// projectId is nullable because organisation templates and organisation-wide project templates
// have no project.
const kit::RowShape kTemplateShape{
    {"id", "id"},
    {"name", "name"},
    {"description", "description"},
    {"icon", "icon"},
    {"scope", "scope"},
    {"projectId", "project_id", kit::nullable},
    {"organisationId", "organisation_id"},
    {"dateCreated", "date_created"},
};
const kit::RowShape kCatalogueShape{
    {"id", "id"},
    {"name", "name"},
    {"description", "description"},
    {"category", "category", kit::nullable},
    {"scope", "scope"},
};
// What a person's row adds to their user summary.
const kit::RowShape kPersonShape{
    {"organisationUserId", "organisation_user_id", kit::nullable},
    {"organisationName", "organisation_name", kit::nullable},
    {"templateId", "template_id", kit::nullable},
};
// The stored value is sent as a boolean, switched-off rows included.
const kit::RowShape kTemplatePermissionShape{
    {"permissionId", "permission_id"},
    {"value", "value", kit::boolean},
};

constexpr std::size_t kMaxTemplateName = 100;
// A name longer than 100 characters is a fault of the form.
const kit::Rule kTemplateName{.label = "Template name", .max = kMaxTemplateName};
const kit::Rule kDescription{.label = "Description"};
const kit::Rule kIcon{.label = "Icon"};
const kit::Rule kPermissionList{.label = "Permissions"};
const kit::Rule kPermissionId{.label = "Permission"};
const kit::Rule kPermissionValue{.label = "Permission value"};
const kit::Rule kOrganisation{.label = "Organisation"};
const kit::Rule kProject{.label = "Project"};
const kit::Rule kMember{.label = "Member"};
const kit::Rule kTemplate{.label = "Template"};

// The icons a body may choose; any other value, or none, becomes "Users" in read_template.
constexpr std::array kIcons = {"Shield", "Users", "Crown", "Star", "Lock", "UserCheck", "UserCog", "UserPlus", "Settings",
                               "Key", "FileCheck", "Briefcase", "Hammer", "HardHat", "ClipboardCheck", "Eye", "Pencil"};

// A case-insensitive substring match, so "Owner", "Site owners" and "CO-OWNER" all count. The copy
// taken by value is lowercased in place, and the unsigned char cast keeps std::tolower defined for
// bytes above 127.
bool is_owner_name(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("owner") != std::string::npos;
}

json::object template_json(const db::Row& r) { return kit::to_json(r, kTemplateShape); }

json::array catalogue(db::Connection& db, std::string_view scope) {
  json::array out;
  // Entries come sorted by category, then name.
  for (const auto& r : db.query(sql::kCatalogue, {std::string(scope)})) out.push_back(kit::to_json(r, kCatalogueShape));
  return out;
}

// One row per catalogue entry with its value in each of the given templates.
json::array permission_rows(db::Connection& db, std::string_view scope, const json::array& templates) {
  // The set counts each template once even if it is listed twice, and gives the key order of each
  // row's values.
  std::set<std::string> ids;
  for (const auto& t : templates) ids.insert(std::string(t.as_object().at("id").as_string()));
  std::map<std::string, std::set<std::string>> enabled;  // permission -> templates
  // One query per template; `enabled` then maps each permission to the templates that switch it
  // on.
  for (const auto& id : ids)
    for (const auto& r : db.query(sql::kEnabledInTemplate, {id}))
      enabled[r.text("permission_id")].insert(id);
  json::array rows;
  for (const auto& p : catalogue(db, scope)) {
    auto row = p.as_object();
    json::object values;
    // operator[] inserts an empty set for a permission no template enables, so it reads false for
    // every template.
    const auto& on = enabled[std::string(row.at("id").as_string())];
    // Every template gets a key in every row. Example: templates A and B, with permission P
    // enabled only in A, give P's row templates {A: true, B: false}.
    for (const auto& id : ids) values[id] = on.contains(id);
    row["templates"] = std::move(values);
    rows.push_back(std::move(row));
  }
  return rows;
}

json::object person_json(const db::Row& r) {
  auto person = context::user_summary(r);
  // The membership fields overwrite any summary field with the same key.
  for (auto& [key, value] : kit::to_json(r, kPersonShape)) person[key] = value;
  return person;
}

struct Template {
  std::string id, name, scope, organisation_id;
  std::optional<std::string> project_id;
};

Template load_template(db::Connection& db, const std::string& id) {
  auto r = db.query_one(sql::kTemplate, {id});
  if (!r) throw http::HttpError(404, "Template not found");
  return {r->text("id"), r->text("name"), r->text("scope"), r->text("organisation_id"), r->optional_text("project_id")};
}

// Templates of a project are managed in the project by its host; all others in the organisation.
void require_manage(App& app, const http::Request& req, const Template& t) {
  // The template's own organisation is passed, so the project is resolved through it; is_host then
  // confirms that this organisation owns the project.
  if (t.project_id) {
    auto a = require_project_permission(app, req, t.organisation_id, *t.project_id, "can_manage_permissions");
    if (!a.is_host) throw http::HttpError(403, "Only the project's own organisation manages its templates.");
    require_not_archived(a);
  } else {
    require_organisation_permission(app, req, t.organisation_id, "can_manage_permissions");
  }
}

void require_view(App& app, const http::Request& req, const Template& t) {
  // Viewing needs membership only, with no permission code, and archived projects stay viewable.
  if (t.project_id) require_project_member(app, req, t.organisation_id, *t.project_id);
  else require_organisation_member(app, req, t.organisation_id);
}

// What a template's body says of it: its name, description, icon and selected permissions.
struct TemplateForm {
  std::string name, description, icon;
  std::vector<std::string> permissions;  // the ids selected, as sent
};

// Reads the template's members into the form; `form.done()` reports their faults.
TemplateForm read_template(kit::Form& form) {
  TemplateForm t;
  // A missing name is recorded as a fault instead of stopping the read, so later fields are still
  // checked.
  t.name = form.required_text("name", kTemplateName);
  t.description = form.text("description", kDescription).value_or("");
  auto icon = form.text("icon", kIcon).value_or("");
  t.icon = std::find(kIcons.begin(), kIcons.end(), icon) != kIcons.end() ? icon : "Users";
  if (const auto* list = form.list("permissions", kPermissionList))
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& p = (*list)[i];
      const auto at = "permissions." + std::to_string(i);
      // A non-object entry is reported and skipped; the other entries are still read, so all
      // faults come back together.
      if (!p.is_object()) {
        form.fault(at, "A permission must be an object");
        continue;
      }
      kit::Form entry(p.as_object());
      auto id = entry.text("id", kPermissionId);
      // Selected unless "value" says otherwise.
      bool value = entry.boolean("value", kPermissionValue).value_or(!entry.has("value"));
      // Passes the entry's faults to the outer form under the entry's path, so form.done() reports
      // them.
      form.include(at, entry);
      // Only entries with an id and a true value are selected; any other entry is simply not
      // stored.
      if (id && value) t.permissions.push_back(*id);
    }
  return t;
}

void refuse_owner_name(const std::string& name) {
  // Checked on the new name after validation, so a body with an invalid name gets its form faults,
  // not this message.
  if (is_owner_name(name)) throw http::HttpError(400, "The name \"Owner\" is reserved for the full-access template.");
}

// Replaces a template's permissions with the selected ones of its scope.
void store_permissions(db::Connection& tx, const std::string& template_id, std::string_view scope,
                       const std::vector<std::string>& selected) {
  // Clear-then-insert makes the selection a full replacement. Both callers run it inside their
  // transaction, so a failure leaves the old set in place.
  tx.exec(sql::kClearTemplatePermissions, {template_id});
  std::set<std::string> seen;
  for (const auto& id : selected) {
    // Duplicate ids in the selection are stored only once.
    if (!seen.insert(id).second) continue;
    // Unknown ids and ids of the other scope are skipped silently rather than refused. Example: an
    // organisation code sent for a project template is dropped.
    if (!tx.query_one(sql::kPermissionInScope, {id, std::string(scope)})) continue;
    tx.exec(sql::kAddTemplatePermission, {core::new_id(), template_id, id});
  }
}

http::Response create_template(App& app, http::Request& req, const std::string& scope) {
  auto body = req.json();
  kit::Form form(body);
  auto organisation_id = form.text("organisationId", kOrganisation).value_or("");
  auto project_id = form.text("projectId", kProject);
  // Only the owner fields are validated before the guards, so a caller without access gets 403 or
  // 404 before any fault in the template fields.
  form.done();
  // For organisation templates projectId is ignored, so they always belong to the organisation
  // alone.
  if (scope == "organisation") project_id.reset();
  if (project_id) {
    // The project is resolved through any of the user's organisations; is_host then requires its
    // host, and the template's organisation comes from the project, not from the body.
    auto a = require_project_permission(app, req, *project_id, "can_manage_permissions");
    if (!a.is_host) throw http::HttpError(403, "Only the project's own organisation manages its templates.");
    require_not_archived(a);
    organisation_id = a.host_organisation_id;
  } else {
    if (organisation_id.empty()) throw http::HttpError(400, "Organisation is required");
    require_organisation_permission(app, req, organisation_id, "can_manage_permissions");
  }
  auto t = read_template(form);
  form.done();
  refuse_owner_name(t.name);
  auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    // The template row and its permissions are written in one transaction, so a failure leaves no
    // template without its selection.
    tx.exec(sql::kInsertTemplate, {id, t.name, t.description, t.icon, scope, project_id, organisation_id, core::now_text()});
    store_permissions(tx, id, scope, t.permissions);
  });
  return http::ok({{"templateId", id}});
}

http::Response list_catalogue(App& app, http::Request& req, const std::string& scope) {
  // Any signed-in user may read the catalogue, which holds no organisation's data.
  req.require_user();
  auto lease = app.db->acquire();
  return http::ok({{"permissions", catalogue(*lease, scope)}});
}

http::Response template_permissions(App& app, http::Request& req) {
  req.require_user();
  // The lease is a temporary that ends with this statement, so it is not held while require_view
  // takes its own.
  auto t = load_template(*app.db->acquire(), req.param("templateId"));
  require_view(app, req, t);
  json::array list;
  // Every stored row is returned with its value, switched-off ones included, unlike the rows
  // kEnabledInTemplate reads.
  for (const auto& r : app.db->query(sql::kTemplatePermissions, {t.id}))
    list.push_back(kit::to_json(r, kTemplatePermissionShape));
  return http::ok({{"templatePermissions", std::move(list)}});
}

http::Response replace_template(App& app, http::Request& req) {
  req.require_user();
  auto t = load_template(*app.db->acquire(), req.param("templateId"));
  require_manage(app, req, t);
  // The stored name is checked here and the new one in refuse_owner_name. The reserved template
  // stays as it is, and no other template can take its name.
  if (is_owner_name(t.name)) throw http::HttpError(403, "The owner template cannot be changed.");
  auto body = req.json();
  kit::Form form(body);
  auto changed = read_template(form);
  form.done();
  refuse_owner_name(changed.name);
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kUpdateTemplate, {changed.name, changed.description, changed.icon, t.id});
    // The stored scope is used, never the body's, so a template can't change scope and only codes
    // of its scope are kept.
    store_permissions(tx, t.id, t.scope, changed.permissions);
  });
  return http::ok();
}

http::Response rename_template(App& app, http::Request& req) {
  req.require_user();
  auto t = load_template(*app.db->acquire(), req.param("templateId"));
  require_manage(app, req, t);
  if (is_owner_name(t.name)) throw http::HttpError(403, "The owner template cannot be renamed.");
  auto body = req.json();
  kit::Form form(body);
  auto name = form.required_text("name", kTemplateName);
  form.done();
  refuse_owner_name(name);
  // A single statement changes only the name; the permissions are left as they are.
  app.db->exec(sql::kRenameTemplate, {name, t.id});
  return http::ok();
}

http::Response delete_template(App& app, http::Request& req) {
  req.require_user();
  auto t = load_template(*app.db->acquire(), req.param("templateId"));
  require_manage(app, req, t);
  if (is_owner_name(t.name)) throw http::HttpError(403, "The owner template cannot be deleted.");
  // References are cleared before the template row goes, all in one transaction. Members who held
  // it are left with their overrides only.
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kUnassignFromOrganisationMembers, {t.id});
    tx.exec(sql::kUnassignFromProjectMembers, {t.id});
    tx.exec(sql::kClearTemplatePermissions, {t.id});
    tx.exec(sql::kDeleteTemplate, {t.id});
  });
  return http::ok();
}

http::Response organisation_permissions(App& app, http::Request& req) {
  const auto& org = req.param("organisationId");
  require_organisation_permission(app, req, org, "can_view_permissions");
  auto lease = app.db->acquire();
  json::array templates, project_templates, users;
  for (const auto& r : lease->query(sql::kOrganisationTemplates, {org})) templates.push_back(template_json(r));
  for (const auto& r : lease->query(sql::kOrganisationProjectTemplates, {org})) project_templates.push_back(template_json(r));
  for (const auto& r : lease->query(sql::kOrganisationPeople, {org})) users.push_back(person_json(r));
  // rows pairs the organisation catalogue with the organisation templates;
  // projectTemplatePermissions pairs the project catalogue with the organisation-wide project
  // templates.
  return http::ok({{"templates", templates},
                   {"projectTemplates", project_templates},
                   {"rows", permission_rows(*lease, "organisation", templates)},
                   {"projectTemplatePermissions", permission_rows(*lease, "project", project_templates)},
                   {"users", std::move(users)}});
}

http::Response project_permissions(App& app, http::Request& req) {
  auto a = require_project_permission(app, req, req.param("organisationId"), req.param("projectId"),
                                      "can_view_permissions");
  // Guest organisations may take part in the project but can't see its permission setup.
  if (!a.is_host) throw http::HttpError(403, "Only the project's own organisation manages its permissions.");
  auto lease = app.db->acquire();
  json::array templates, users;
  for (const auto& r : lease->query(sql::kProjectTemplates, {a.project_id, a.host_organisation_id})) {
    auto t = template_json(r);
    // True for the host's organisation-wide templates, which are shared across its projects; false
    // for the project's own.
    t["organisationLevel"] = r.is_null("project_id");
    templates.push_back(std::move(t));
  }
  for (const auto& r : lease->query(sql::kProjectPeople, {a.project_id})) users.push_back(person_json(r));
  return http::ok({{"templates", templates},
                   {"rows", permission_rows(*lease, "project", templates)},
                   {"projectUsers", std::move(users)}});
}

http::Response assign_organisation_template(App& app, http::Request& req) {
  auto body = req.json();
  kit::Form form(body);
  auto org = form.text("organisationId", kOrganisation).value_or("");
  auto member = form.text("organisationUserId", kMember).value_or("");
  auto template_id = form.text("templateId", kTemplate);
  form.done();
  require_organisation_permission(app, req, org, "can_manage_permissions");
  // Without templateId nothing is checked, and the absent value is written, clearing the member's
  // template.
  if (template_id) {
    auto t = load_template(*app.db->acquire(), *template_id);
    // A template of another organisation, or of project scope, is answered as not found.
    if (t.organisation_id != org || t.scope != "organisation") throw http::HttpError(400, "Template not found");
  }
  auto changed = app.db->exec(sql::kAssignOrganisationTemplate, {template_id, member, org});
  if (changed == 0) throw http::HttpError(404, "Member not found");
  return http::ok();
}

http::Response assign_project_template(App& app, http::Request& req) {
  auto body = req.json();
  kit::Form form(body);
  auto user_id = form.text("userId", kMember).value_or("");
  auto template_id = form.text("templateId", kTemplate);
  auto project_id = form.text("projectId", kProject).value_or("");
  form.done();
  std::optional<Template> t;
  if (template_id) t = load_template(*app.db->acquire(), *template_id);
  // projectId may be left out when the template belongs to one project; an organisation-wide
  // template, or none, needs it in the body.
  if (project_id.empty() && t && t->project_id) project_id = *t->project_id;
  if (project_id.empty()) throw http::HttpError(400, "Project is required");
  auto a = require_project_permission(app, req, project_id, "can_manage_permissions");
  if (!a.is_host) throw http::HttpError(403, "Only the project's own organisation manages its permissions.");
  require_not_archived(a);
  // The template must be a project template of the host organisation and, if it is tied to a
  // project, to this one. An organisation-wide project template of the host is accepted in any of
  // its projects.
  if (t && (t->scope != "project" || t->organisation_id != a.host_organisation_id ||
            (t->project_id && *t->project_id != project_id)))
    throw http::HttpError(400, "Template not found");
  auto changed = app.db->exec(sql::kAssignProjectTemplate, {template_id, project_id, user_id});
  if (changed == 0) throw http::HttpError(404, "Member not found");
  return http::ok();
}

// Switches on the catalogue templates of one module, or of every module, in the project.
http::Response activate_templates(App& app, http::Request& req, const std::optional<std::string>& module) {
  auto a = require_project_permission(app, req, req.param("projectId"), "can_manage_tools");
  if (!a.is_host) throw http::HttpError(403, "Only the project's own organisation manages its tools.");
  require_not_archived(a);
  std::vector<TemplateActivation> run;
  if (module) {
    auto it = app.template_activations.find(*module);
    // Module names are the keys of app.template_activations; any other name gives 404.
    if (it == app.template_activations.end()) throw http::HttpError(404, "Unknown module");
    run.push_back(it->second);
  } else {
    // Without a module, every registered activation runs, in the map's key order.
    for (const auto& [name, fn] : app.template_activations) run.push_back(fn);
  }
  app.db->transaction([&](db::Connection& tx) {
    // All activations share one transaction: if any throws, none of their changes are kept.
    for (const auto& fn : run) fn(tx, a.host_organisation_id, a.project_id);
  });
  return http::ok();
}

}  // namespace

}  // namespace vanoku::permissions

namespace vanoku {

void register_permissions_routes(App& app) {
  using namespace permissions;
  // scope is a fresh std::string each iteration and captured by value, so each handler keeps its
  // own copy; a reference would dangle once the loop ends.
  for (std::string scope : {"organisation", "project"}) {
    app.router.get("/api/permissions/" + scope,
                   [&app, scope](http::Request& req) { return list_catalogue(app, req, scope); });
    app.router.post("/api/permissions/template/" + scope,
                    [&app, scope](http::Request& req) { return create_template(app, req, scope); });
  }
  const char* kTemplatePath = "/api/permissions/template/{templateId}";
  app.router.get("/api/permissions/template/{templateId}/permissions",
                 [&app](http::Request& req) { return template_permissions(app, req); });
  // PUT replaces the name, description, icon and permissions; PATCH changes only the name; DELETE
  // also clears the template from every membership.
  app.router.put(kTemplatePath, [&app](http::Request& req) { return replace_template(app, req); });
  app.router.patch(kTemplatePath, [&app](http::Request& req) { return rename_template(app, req); });
  app.router.del(kTemplatePath, [&app](http::Request& req) { return delete_template(app, req); });
  app.router.get("/api/organisation/{organisationId}/permissions", http::permission("can_view_permissions"),
                 [&app](http::Request& req) { return organisation_permissions(app, req); });
  app.router.get("/api/project/{organisationId}/{projectId}/permissions", http::permission("can_view_permissions"),
                 [&app](http::Request& req) { return project_permissions(app, req); });
  app.router.put("/api/permissions/organisation/user-template",
                 [&app](http::Request& req) { return assign_organisation_template(app, req); });
  app.router.put("/api/permissions/project/user-template",
                 [&app](http::Request& req) { return assign_project_template(app, req); });
  // Without a module in the path, every module's templates are activated.
  app.router.post("/api/projects/{projectId}/activate-templates", http::permission("can_manage_tools"),
                  [&app](http::Request& req) { return activate_templates(app, req, std::nullopt); });
  app.router.post("/api/projects/{projectId}/activate-templates/{module}", http::permission("can_manage_tools"),
                  [&app](http::Request& req) { return activate_templates(app, req, req.param("module")); });
}

}  // namespace vanoku
