// The document settings pages: an organisation's types, statuses and disciplines (offered to all its
// projects), a project's own entries and the switches that take an organisation entry in or out of
// one project. Reading needs membership; every change needs can_manage_tools where the entry lives.
#include <array>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/register/catalogue.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

// Ties one catalogue to its address segments, activation body field and label; the routes keep
// references into kKinds.
struct Kind {
  Catalogue which;
  const char* templates;   // /api/documents/templates/{templates}
  const char* catalogue;   // /api/documents/{catalogue}/activate and the defaults addresses
  const char* id_field;    // the entry's id in an activation body
  const char* label;       // "Document type"
};
// A namespace-scope array, so the references the routes capture stay valid for the life of the
// program.
const std::array<Kind, 3> kKinds{{{Catalogue::types, "types", "document-types", "documentTypeId", "Document type"},
                                  {Catalogue::statuses, "statuses", "document-statuses", "documentStatusId", "Document status"},
                                  {Catalogue::disciplines, "disciplines", "document-disciplines", "documentDisciplineId",
                                   "Document discipline"}}};

constexpr std::size_t kMaxName = 100;
constexpr std::size_t kMaxDescription = 500;
// The single 403 message every change on these pages uses.
const char* const kManageMessage = "You don't have permission to manage document settings.";

// Where an entry lives and whether the caller may change things there.
struct Place {
  std::string organisation_id;
  std::optional<std::string> project_id;
  bool may_manage = false;
};

// Membership is required; may_manage follows can_manage_tools in the organisation.
Place organisation_place(App& app, const http::Request& req, const std::string& organisation_id) {
  auto access = permissions::require_organisation_member(app, req, organisation_id);
  return {access.organisation_id, std::nullopt, access.can("can_manage_tools")};
}

Place project_place(App& app, const http::Request& req, const std::string& project_id) {
  auto access = permissions::require_project_member(app, req, project_id);
  // A project place also refuses archived projects, so no entry of such a project can be created,
  // changed, removed or switched.
  permissions::require_not_archived(access);
  return {access.host_organisation_id, access.project_id, access.may("can_manage_tools")};
}

void require_manage(const Place& p) {
  if (!p.may_manage) throw http::HttpError(403, kManageMessage);
}

// Adds the owning organisation to the entry JSON shown on the settings pages.
json::object entry_reply(const db::Row& e, Catalogue which) {
  auto o = entry_json(e, which);
  o["organisationId"] = context::nullable(e.optional_text("organisation_id"));
  return o;
}

struct EntryFields {
  std::string name;
  std::optional<std::string> description;
  std::string style;
};

EntryFields checked_fields(const json::object& body, Catalogue which) {
  kit::Form form(body, "Please fill in all required fields.");
  // Name is required up to kMaxName characters, description is optional up to kMaxDescription, and
  // style starts as default.
  EntryFields f{form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."}),
                form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}), "default"};
  // Only statuses read a style, one of six badge styles, staying default when absent; other
  // catalogues always keep default.
  if (which == Catalogue::statuses)
    f.style = form.choice("documentStatusStyle", {.label = "Badge Style"},
                          {"default", "secondary", "destructive", "warning", "success", "outline"})
                  .value_or("default");
  form.done();
  return f;
}

// The entry an address names, with the place it lives in; 404 for anyone outside that place.
std::pair<db::Row, Place> load_entry_place(App& app, const http::Request& req, const Kind& k) {
  // The place comes from the row and not from the address, so the caller's rights are checked
  // where the entry actually lives.
  auto row = app.db->query_one(statements(k.which).entry, {req.param("id")});
  if (!row) throw http::HttpError(404, std::string(k.label) + " not found");
  auto project_id = row->optional_text("project_id");
  if (project_id) return {std::move(*row), project_place(app, req, *project_id)};
  auto organisation_id = row->optional_text("organisation_id");
  // An entry with neither a project nor an organisation is treated as missing.
  if (!organisation_id) throw http::HttpError(404, std::string(k.label) + " not found");
  return {std::move(*row), organisation_place(app, req, *organisation_id)};
}

// POST /api/documents/templates/{kind}: {name, description, documentStatusStyle, organisationId, projectId?}
http::Response create_entry(App& app, http::Request& req, const Kind& k) {
  req.require_user();
  const auto body = req.json();
  kit::Form place_form(body, "Please fill in all required fields.");
  auto organisation_id = place_form.id("organisationId", {.label = "Organisation"});
  auto project_id = place_form.id("projectId", {.label = "Project"});
  // At least one of organisationId and projectId must be given.
  if (!organisation_id && !project_id) place_form.fault("organisationId", "Organisation is required.");
  place_form.done();
  // A project id takes precedence, and the organisation then becomes the project's host.
  auto place = project_id ? project_place(app, req, *project_id) : organisation_place(app, req, *organisation_id);
  // When both are named they must agree; an organisation that is not the project's host answers
  // 404.
  if (project_id && organisation_id && *organisation_id != place.organisation_id)
    throw http::HttpError(404, "Project not found");
  // The right is checked before the entry fields, so a caller without it gets 403 before any field
  // fault.
  require_manage(place);
  auto f = checked_fields(body, k.which);
  const auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    insert_entry(tx, k.which, id, place.organisation_id, place.project_id, f.name, f.description, f.style);
  });
  // Rereads the inserted row so the reply shows what was stored.
  return http::ok({{"data", entry_reply(*app.db->query_one(statements(k.which).entry, {id}), k.which)}});
}

http::Response update_entry(App& app, http::Request& req, const Kind& k) {
  auto [entry, place] = load_entry_place(app, req, k);
  require_manage(place);
  auto f = checked_fields(req.json(), k.which);
  const auto& s = statements(k.which);
  const db::Value about = f.description ? db::Value(*f.description) : db::Value(nullptr);
  // Statuses bind the style as a fifth value after the id; every update also stamps the current
  // time.
  if (k.which == Catalogue::statuses)
    app.db->exec(s.update, {f.name, about, core::now_text(), entry.text("id"), f.style});
  else
    app.db->exec(s.update, {f.name, about, core::now_text(), entry.text("id")});
  return http::ok({{"data", entry_reply(*app.db->query_one(s.entry, {entry.text("id")}), k.which)}});
}

http::Response delete_entry(App& app, http::Request& req, const Kind& k) {
  auto [entry, place] = load_entry_place(app, req, k);
  require_manage(place);
  const auto& s = statements(k.which);
  app.db->transaction([&](db::Connection& tx) {
    // The in-use check and both removals share one transaction; an entry used by documents answers
    // 409 naming it, and nothing is removed.
    if (tx.query_one(s.in_use, {entry.text("id")}))
      throw http::HttpError(409, std::string(k.label) + " \"" + entry.text("name") +
                                     "\" is used by documents of the register and cannot be deleted.");
    // The entry's project activations are removed before the entry itself.
    tx.exec(sql::kRemoveActivations, {entry.text("id")});
    tx.exec(s.remove, {entry.text("id")});
  });
  return http::ok();
}

// POST /api/documents/{catalogue}/activate: {<id field>, projectId, isActive}
http::Response set_active(App& app, http::Request& req, const Kind& k) {
  req.require_user();
  const auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto entry_id = form.id(k.id_field, {.label = k.label});
  auto project_id = form.id("projectId", {.label = "Project"});
  auto active = form.boolean("isActive", {.label = "Active"});
  // All three fields are required, and each missing one records its own fault.
  if (!entry_id) form.fault(k.id_field, std::string(k.label) + " is required.");
  if (!project_id) form.fault("projectId", "Project is required.");
  if (!active) form.fault("isActive", "Say whether the entry is active.");
  form.done();
  // Only the project's right is checked, although the entry belongs to the organisation.
  auto place = project_place(app, req, *project_id);
  require_manage(place);
  const auto& s = statements(k.which);
  auto entry = app.db->query_one(s.entry, {*entry_id});
  // Only an organisation entry of the project's host can be switched; a project's own entry, or
  // one of another organisation, answers 404.
  if (!entry || !entry->is_null("project_id") || entry->optional_text("organisation_id") != place.organisation_id)
    throw http::HttpError(404, std::string(k.label) + " not found");
  // The switch is stored as 1 or 0 with the time; project_page reads it back by comparing
  // is_active with 1.
  app.db->exec(s.set_active, {*entry_id, *place.project_id, std::int64_t(*active ? 1 : 0), core::now_text()});
  return http::ok();
}

json::array organisation_entries(db::Connection& db, Catalogue which, const std::string& organisation_id) {
  json::array out;
  for (const auto& e : db.query(statements(which).organisation_entries, {organisation_id}))
    out.push_back(entry_reply(e, which));
  return out;
}

// GET /api/organisation/{organisationId}/tools: the organisation's own entries.
http::Response organisation_page(App& app, http::Request& req) {
  // Membership is enough to read; canManage tells the page whether to offer changes.
  auto place = organisation_place(app, req, req.param("organisationId"));
  auto db = app.db->acquire();
  return http::ok({{"documentTypes", organisation_entries(*db, Catalogue::types, place.organisation_id)},
                   {"documentStatuses", organisation_entries(*db, Catalogue::statuses, place.organisation_id)},
                   {"documentDisciplines", organisation_entries(*db, Catalogue::disciplines, place.organisation_id)},
                   {"canManage", place.may_manage}});
}

// GET /api/project/{organisationId}/{projectId}/tools/document-templates: the project's own entries and
// the organisation's, each of these with whether the project uses it.
http::Response project_page(App& app, http::Request& req) {
  // Uses plain membership rather than project_place, so an archived project can still be read, and
  // its archived flag is returned.
  auto access = permissions::require_project_member(app, req, req.param("organisationId"), req.param("projectId"));
  auto db = app.db->acquire();
  json::object out;
  const std::array<std::pair<const char*, const char*>, 3> names{{{"documentTypes", "orgDocumentTypes"},
                                                                  {"documentStatuses", "orgDocumentStatuses"},
                                                                  {"documentDisciplines", "orgDocumentDisciplines"}}};
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    json::array own, organisation;
    // One query returns the project's own entries and the organisation's; rows without a project
    // belong to the organisation and carry isActive.
    for (const auto& e : db->query(statements(kKinds[i].which).project_entries, {access.project_id, access.host_organisation_id})) {
      auto o = entry_reply(e, kKinds[i].which);
      if (e.is_null("project_id")) {
        o["isActive"] = e.integer("is_active") == 1;
        organisation.push_back(std::move(o));
      } else {
        own.push_back(std::move(o));
      }
    }
    // names[i] pairs with kKinds[i], so the two arrays must keep the same order.
    out[names[i].first] = std::move(own);
    out[names[i].second] = std::move(organisation);
  }
  out["canManage"] = access.may("can_manage_tools");
  out["archived"] = access.archived;
  return http::ok(std::move(out));
}

}  // namespace

void register_catalogue_settings(App& app) {
  // Switching the organisation's templates on for a project switches on every entry of the three
  // catalogues, including those the project had switched off.
  app.template_activations["documents"] = [](db::Connection& tx, const std::string& organisation_id,
                                              const std::string& project_id) {
    // Runs activate_all for each of the three catalogues inside the transaction the hook receives.
    for (const auto& k : kKinds) tx.exec(statements(k.which).activate_all, {project_id, organisation_id, core::now_text()});
  };

  app.router.get("/api/organisation/{organisationId}/tools", [&app](http::Request& req) { return organisation_page(app, req); });
  app.router.get("/api/project/{organisationId}/{projectId}/tools/document-templates",
                 [&app](http::Request& req) { return project_page(app, req); });
  for (const auto& k : kKinds) {
    const std::string templates = std::string("/api/documents/templates/") + k.templates;
    // These routes take no router permission; each handler checks can_manage_tools at the entry's
    // own place.
    app.router.post(templates, [&app, &k](http::Request& req) { return create_entry(app, req, k); });
    app.router.put(templates + "/{id}", [&app, &k](http::Request& req) { return update_entry(app, req, k); });
    app.router.del(templates + "/{id}", [&app, &k](http::Request& req) { return delete_entry(app, req, k); });
    app.router.post(std::string("/api/documents/") + k.catalogue + "/activate",
                    [&app, &k](http::Request& req) { return set_active(app, req, k); });
    app.router.post(std::string("/api/documents/templates/") + k.catalogue + "/defaults",
                    [&app, &k](http::Request& req) {
                      // The organisation is named in the body, so its right is checked here.
                      req.require_user();
                      // Registered once per catalogue, so each of the three catalogues has its own
                      // organisation-level defaults address.
                      const auto body = req.json();
                      kit::Form form(body, "Please fill in all required fields.");
                      auto organisation_id = form.id("organisationId", {.label = "Organisation"});
                      if (!organisation_id) form.fault("organisationId", "Organisation is required.");
                      form.done();
                      auto place = organisation_place(app, req, *organisation_id);
                      require_manage(place);
                      // Adds the defaults to the organisation itself, with no project, and answers
                      // how many were created.
                      return http::ok({{"created", add_defaults(app, place.organisation_id, std::nullopt, k.which)}});
                    });
  }
}

}  // namespace vanoku::documents
