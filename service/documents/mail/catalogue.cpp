// The mail catalogue: mail types (with their number prefix and custom fields), statuses and
// responses of organisations (offered to every project and switched on per project) and of single
// projects; default entries; text templates kept by an organisation or a project. The organisation's mail prefix is kept with its settings (context/settings.cpp).
#include <algorithm>
#include <array>
#include <cctype>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/mail/records.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::mail {

namespace json = boost::json;

namespace {

// Upper bounds passed to the form checks for an entry's name, description and mail type prefix.
constexpr std::size_t kMaxName = 200, kMaxDescription = 1000, kMaxTypePrefix = 10;
constexpr const char* kFormMessage = "Please fill in all required fields.";
// The only badge styles a status may take; checked_entry offers all six to form.choice.
constexpr std::array kStyles{"default", "secondary", "success", "warning", "destructive", "outline"};

// The catalogue an address names: "types", "statuses" or "responses".
struct Catalogue {
  const char* segment;   // in the address
  const char* defaults;  // the defaults address: mail-types, mail-statuses, mail-responses
  Kind kind;
  const char* member;  // in the settings pages, after "project" or "organisation": "MailTypes"
};
// Each catalogue drives one set of routes in register_catalogue_routes and one pair of keys on the
// settings pages. member must begin with "Mail", because organisation_settings swaps its first
// letter for 'm'.
constexpr Catalogue kCatalogues[] = {{"types", "mail-types", Kind::type, "MailTypes"},
                                     {"statuses", "mail-statuses", Kind::status, "MailStatuses"},
                                     {"responses", "mail-responses", Kind::response, "MailResponses"}};

// The third field is a type's number prefix or a status's badge style; add_defaults ignores it for
// responses.
struct Default {
  const char* name;
  const char* description;
  const char* prefix_or_style;
};
// add_defaults inserts these by name whenever the place lacks them.
constexpr Default kDefaultTypes[] = {{"RFI", "Request for information", "RFI"},
                                     {"Instruction", "Site instruction", "SI"},
                                     {"Notice", "Formal notice", "NOT"},
                                     {"Transmittal", "Documents sent for information or action", "TRN"},
                                     {"General", "General correspondence", "GEN"}};
constexpr Default kDefaultStatuses[] = {{"Open", "Awaiting action", "warning"},
                                        {"For Review", "Being reviewed", "secondary"},
                                        {"Closed", "No further action", "success"}};
// Responses carry an empty third field, since neither a prefix nor a style applies to them.
constexpr Default kDefaultResponses[] = {{"Approved", "Accepted as sent", ""},
                                         {"Approved with Comments", "Accepted subject to the comments", ""},
                                         {"Rejected", "Not accepted; revise and resend", ""}};

// Where an entry lives: an organisation, or one of its projects.
struct Place {
  std::string organisation_id;
  // Empty for an organisation-wide entry. Place lookups pass it as "" when absent, while inserts
  // store the optional as it is.
  std::optional<std::string> project_id;
};

// The place is the organisation that kit::organisation resolves from the request, with no project.
Place organisation_place(App& app, const http::Request& req) {
  return {kit::organisation(app, req).organisation_id, std::nullopt};
}
// An archived project is refused before any change. The place uses the project's host
// organisation, so project entries are stored under that organisation id.
Place project_place(App& app, const http::Request& req) {
  auto access = kit::project(app, req);
  permissions::require_not_archived(access);
  return {access.host_organisation_id, access.project_id};
}

struct EntryFields {
  std::string name;
  std::optional<std::string> description, prefix;
  // Kinds other than status keep "default".
  std::string style = "default";
};

// Faults are recorded on the form and settled by form.done() before the fields are returned, so
// every field is checked first.
EntryFields checked_entry(const json::object& body, Kind kind) {
  kit::Form form(body, kFormMessage);
  EntryFields f;
  f.name = form.text("name", {.label = "Name", .max = kMaxName}).value_or("");
  // The required-name fault is added only when form.text has not already faulted the field, which
  // keeps one message per field.
  if (f.name.empty() && !form.faulted("name")) form.fault("name", "Name is required");
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription});
  if (kind == Kind::type) {
    f.prefix = form.text("mailTypePrefix", {.label = "Prefix", .max = kMaxTypePrefix});
    // Only mail types need a prefix.
    if (!f.prefix && !form.faulted("mailTypePrefix")) form.fault("mailTypePrefix", "Prefix is required");
    // Each char is cast to unsigned char before std::isalnum, which is the defined way to pass a
    // char value to the <cctype> functions.
    if (f.prefix && !std::all_of(f.prefix->begin(), f.prefix->end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      form.fault("mailTypePrefix", "A prefix is letters and digits only");
    // The prefix is upper-cased after the checks, so "rfi" is stored as "RFI".
    if (f.prefix) std::transform(f.prefix->begin(), f.prefix->end(), f.prefix->begin(), ::toupper);
  }
  if (kind == Kind::status) {
    // A missing style falls back to "default"; a value outside kStyles is left for form.choice to
    // fault.
    f.style = form.choice("mailStatusStyle", {.label = "Badge style"},
                          {kStyles[0], kStyles[1], kStyles[2], kStyles[3], kStyles[4], kStyles[5]})
                  .value_or("default");
  }
  form.done();
  return f;
}

// An entry of another kind or another place answers 404, just like a missing one.
db::Row load_entry(db::Connection& db, const Place& p, Kind kind, const std::string& id) {
  auto row = db.query_one(sql::kEntryInPlace, {id, p.organisation_id, p.project_id.value_or(""), kind_text(kind)});
  if (!row) throw http::HttpError(404, "Not found");
  return *row;
}

// except lets an update keep its own name: a clash found under the same id is not an error.
void require_unique_name(db::Connection& db, const Place& p, Kind kind, const std::string& name,
                         const std::string& except = "") {
  auto clash = db.query_one(sql::kEntryNamed, {p.organisation_id, p.project_id.value_or(""), kind_text(kind), name});
  if (clash && clash->text("id") != except)
    throw http::ValidationError({{"name", {"An entry with this name already exists"}}}, "An entry with this name already exists");
}

http::Response create_entry(App& app, http::Request& req, const Place& p, const Catalogue& c) {
  auto body = req.json();
  auto f = checked_entry(body, c.kind);
  // The page may name the new entry's id (a client identifier); otherwise one is made.
  auto given = body.if_contains("id");
  // A given id is used only when it is a non-empty string of at most 100 characters. A number, ""
  // or a 150-character string all get a new id instead.
  std::string id = given && given->is_string() && !given->as_string().empty() && given->as_string().size() <= 100
                       ? std::string(given->as_string())
                       : core::new_id();
  // The name check and the insert share one transaction, so both see the same catalogue.
  app.db->transaction([&](db::Connection& tx) {
    require_unique_name(tx, p, c.kind, f.name);
    // An id that is already taken is silently replaced. The response reads back by the final id,
    // so it reports what was stored.
    if (tx.query_one(sql::kEntryById, {id})) id = core::new_id();
    tx.exec(sql::kInsertEntry, {id, kind_text(c.kind), p.organisation_id, p.project_id, f.name, f.description, f.prefix,
                                f.style, core::now_text()});
  });
  // The reread uses a fresh connection after the transaction has finished.
  auto db = app.db->acquire();
  return http::ok({{"data", entry_json(*db->query_one(sql::kEntryById, {id}))}});
}

http::Response update_entry(App& app, http::Request& req, const Place& p, const Catalogue& c) {
  auto body = req.json();
  auto f = checked_entry(body, c.kind);
  const auto& id = req.param("entryId");
  app.db->transaction([&](db::Connection& tx) {
    // The place check comes first, so a foreign id answers 404 before any name clash is reported.
    load_entry(tx, p, c.kind, id);
    require_unique_name(tx, p, c.kind, f.name, id);
    // The update is keyed by id alone; load_entry above is what confines it to this place.
    tx.exec(sql::kUpdateEntry, {f.name, f.description, f.prefix, f.style, id});
  });
  auto db = app.db->acquire();
  return http::ok({{"data", entry_json(*db->query_one(sql::kEntryById, {id}))}});
}

http::Response delete_entry(App& app, http::Request& req, const Place& p, const Catalogue& c) {
  const auto& id = req.param("entryId");
  app.db->transaction([&](db::Connection& tx) {
    load_entry(tx, p, c.kind, id);
    // Only mail types are checked for use; statuses and responses are deleted without such a
    // check.
    if (c.kind == Kind::type && tx.query_one(sql::kEntryInUse, {id}))
      throw http::HttpError(409, "This mail type is used by mail items and cannot be deleted.");
    tx.exec(sql::kDeleteEntry, {id});
  });
  return http::ok();
}

// Adds the defaults the place does not have under the same name; answers how many were added.
int add_defaults(App& app, const Place& p, Kind kind) {
  // Any kind other than type or status takes the response defaults, and the count below follows
  // the same choice.
  const Default* first = kind == Kind::type ? kDefaultTypes : kind == Kind::status ? kDefaultStatuses : kDefaultResponses;
  std::size_t count = kind == Kind::type ? std::size(kDefaultTypes)
                      : kind == Kind::status ? std::size(kDefaultStatuses)
                                             : std::size(kDefaultResponses);
  int added = 0;
  app.db->transaction([&](db::Connection& tx) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto& d = first[i];
      // Names already present are skipped, so a repeat call adds nothing. A place that already has
      // "RFI" gains four types and answers 4.
      if (tx.query_one(sql::kEntryNamed, {p.organisation_id, p.project_id.value_or(""), kind_text(kind), d.name})) continue;
      std::optional<std::string> prefix;
      std::string style = "default";
      // Types get their prefix and statuses their style. Responses keep a null prefix and the
      // "default" style.
      if (kind == Kind::type) prefix = d.prefix_or_style;
      if (kind == Kind::status) style = d.prefix_or_style;
      tx.exec(sql::kInsertEntry, {core::new_id(), kind_text(kind), p.organisation_id, p.project_id, std::string(d.name),
                                  std::string(d.description), prefix, style, core::now_text()});
      ++added;
    }
  });
  return added;
}

// Text templates kept by an organisation (offered in all its projects) or by one project.
http::Response create_text_template(App& app, http::Request& req, const Place& p) {
  auto body = req.json();
  // The body is checked before anything is written; the place was resolved by the caller.
  auto f = checked_text_template(body);
  auto id = core::new_id();
  app.db->exec(sql::kInsertTextTemplate, {id, nullptr, p.organisation_id, p.project_id, f.name, f.description, f.content,
                                          f.type_ids, core::now_text()});
  return http::ok({{"id", id}});
}

// Answers 404 when the template is not kept by this place.
void require_place_template(App& app, const Place& p, const std::string& id) {
  if (!app.db->query_one(sql::kPlaceTextTemplate, {id, p.organisation_id, p.project_id.value_or("")}))
    throw http::HttpError(404, "Template not found");
}

http::Response update_text_template(App& app, http::Request& req, const Place& p) {
  const auto& id = req.param("templateId");
  // The place is checked before the body is read, so a foreign id answers 404 even when the body
  // is faulty.
  require_place_template(app, p, id);
  auto body = req.json();
  auto f = checked_text_template(body);
  app.db->exec(sql::kUpdateTextTemplate, {f.name, f.description, f.content, f.type_ids, id});
  return http::ok();
}

http::Response delete_text_template(App& app, http::Request& req, const Place& p) {
  const auto& id = req.param("templateId");
  require_place_template(app, p, id);
  app.db->exec(sql::kDeleteTextTemplate, {id});
  return http::ok();
}

// The project's settings page: its own entries and its organisation's, with whether each is on.
http::Response project_settings(App& app, http::Request& req) {
  // A read-only page. It skips the archive check and reports access.archived to the page instead.
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::object out{{"canManage", access.may("can_manage_mail_templates")}};
  for (const auto& c : kCatalogues) {
    json::array own, organisation;
    // One query per catalogue returns both the project's entries and its organisation's; a null
    // project_id marks the organisation's.
    for (const auto& e : db->query(sql::kProjectAndOrganisationEntries,
                                   {access.project_id, access.host_organisation_id, kind_text(c.kind)})) {
      auto o = entry_json(e);
      o["isActive"] = e.boolean("is_active");
      // Costs one extra query for each type to fetch its custom fields.
      if (c.kind == Kind::type) o["customFields"] = type_fields_json(*db, e.text("id"));
      (e.is_null("project_id") ? organisation : own).push_back(std::move(o));
    }
    out[std::string("project") + c.member] = std::move(own);
    out[std::string("organisation") + c.member] = std::move(organisation);
  }
  out["projectMailTextTemplates"] = text_templates_json(db->query(sql::kProjectTextTemplates, {access.project_id}));
  out["organisationMailTextTemplates"] =
      text_templates_json(db->query(sql::kOrganisationTextTemplates, {access.host_organisation_id}));
  out["archived"] = access.archived;
  return http::ok(std::move(out));
}

http::Response organisation_settings(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto db = app.db->acquire();
  // A missing organisation row gives an empty name and a null prefix rather than an error.
  auto org = db->query_one(sql::kOrganisationPrefix, {access.organisation_id});
  json::object out{{"organisation", {{"id", access.organisation_id},
                                     {"name", org ? org->text("name") : ""},
                                     {"mailPrefix", org ? context::nullable(org->optional_text("mail_prefix")) : nullptr}}},
                   {"canManage", access.can("can_manage_tools")}};
  for (const auto& c : kCatalogues) {
    json::array entries;
    for (const auto& e : db->query(sql::kOrganisationEntries, {access.organisation_id, kind_text(c.kind)})) {
      auto o = entry_json(e);
      if (c.kind == Kind::type) o["customFields"] = type_fields_json(*db, e.text("id"));
      entries.push_back(std::move(o));
    }
    // Drops the first letter of member and prefixes 'm', so "MailTypes" becomes "mailTypes".
    out[std::string(1, 'm') + (c.member + 1)] = std::move(entries);
  }
  out["mailTextTemplates"] = text_templates_json(db->query(sql::kOrganisationTextTemplates, {access.organisation_id}));
  return http::ok(std::move(out));
}

// The type addressed by {mailTypeId} with whether the user may change it: a project's type needs
// can_manage_mail_templates there, an organisation's can_manage_tools in the organisation.
struct TypeAccess {
  db::Row type;
  bool may_change = false;
};
// Missing entries, entries that are not types, and users without access to the type's place all
// answer the same 404. Access decides only may_change.
TypeAccess type_access(App& app, const http::Request& req) {
  const auto& user = req.require_user();
  auto db = app.db->acquire();
  auto type = db->query_one(sql::kEntryById, {req.param("mailTypeId")});
  if (!type || type->text("kind") != "type") throw http::HttpError(404, "Mail type not found");
  // A type with a project_id is judged by project access; otherwise by access to its organisation.
  if (auto project = type->optional_text("project_id")) {
    auto access = permissions::project_access(*db, user.id, *project);
    if (!access) throw http::HttpError(404, "Mail type not found");
    return {*type, access->may("can_manage_mail_templates")};
  }
  auto access = permissions::organisation_access(*db, user.id, type->text("organisation_id"));
  if (!access) throw http::HttpError(404, "Mail type not found");
  return {*type, access->can("can_manage_tools")};
}

struct FieldForm {
  std::string name, type;
  bool required = false;
};
FieldForm checked_field(const json::object& body) {
  kit::Form form(body, kFormMessage);
  FieldForm f;
  f.name = form.text("name", {.label = "Field name", .max = kMaxName}).value_or("");
  if (f.name.empty() && !form.faulted("name")) form.fault("name", "Field name is required");
  f.type = form.choice("fieldType", {.label = "Field type"}, {"text", "number", "currency", "date"}).value_or("text");
  // required accepts a bool or an integer, any non-zero integer counting as true; other values
  // leave it false.
  if (auto r = body.if_contains("required"); r && (r->is_bool() || r->is_int64()))
    f.required = r->is_bool() ? r->as_bool() : r->as_int64() != 0;
  form.done();
  return f;
}

json::object field_json(const db::Row& f) {
  // required is sent as the stored integer, not as a bool.
  return {{"id", f.text("id")}, {"name", f.text("name")}, {"fieldType", f.text("field_type")}, {"required", f.integer("required")}};
}

void register_field_routes(App& app) {
  // These routes carry no router permission, because type_access checks the permission of the
  // type's own place.
  const std::string base = "/api/mail/mail-types/{mailTypeId}/custom-fields";
  app.router.get(base, [&app](http::Request& req) {
    auto t = type_access(app, req);
    auto db = app.db->acquire();
    return http::ok({{"fields", type_fields_json(*db, t.type.text("id"))}});
  });
  app.router.post(base, [&app](http::Request& req) {
    auto t = type_access(app, req);
    if (!t.may_change) throw http::HttpError(403, "You don't have permission to manage mail types.");
    auto body = req.json();
    auto f = checked_field(body);
    auto id = core::new_id();
    app.db->transaction([&](db::Connection& tx) {
      // The next order is read in the same transaction as the insert that uses it.
      auto order = tx.query_one(sql::kNextFieldOrder, {t.type.text("id")})->integer("n");
      tx.exec(sql::kInsertField, {id, t.type.text("id"), f.name, f.type, f.required, order, core::now_text()});
    });
    return http::ok({{"field", field_json(*app.db->query_one(sql::kFieldOfType, {id, t.type.text("id")}))}});
  });
  app.router.put(base + "/{fieldId}", [&app](http::Request& req) {
    auto t = type_access(app, req);
    if (!t.may_change) throw http::HttpError(403, "You don't have permission to manage mail types.");
    auto body = req.json();
    auto f = checked_field(body);
    const auto& id = req.param("fieldId");
    // The field must belong to the type in the address; otherwise it answers 404.
    if (!app.db->query_one(sql::kFieldOfType, {id, t.type.text("id")})) throw http::HttpError(404, "Custom field not found");
    app.db->exec(sql::kUpdateField, {f.name, f.type, f.required, id});
    return http::ok({{"field", field_json(*app.db->query_one(sql::kFieldOfType, {id, t.type.text("id")}))}});
  });
  app.router.del(base + "/{fieldId}", [&app](http::Request& req) {
    auto t = type_access(app, req);
    if (!t.may_change) throw http::HttpError(403, "You don't have permission to manage mail types.");
    const auto& id = req.param("fieldId");
    if (!app.db->query_one(sql::kFieldOfType, {id, t.type.text("id")})) throw http::HttpError(404, "Custom field not found");
    app.db->exec(sql::kDeleteField, {id});
    return http::ok();
  });
}

}  // namespace

void register_catalogue_routes(App& app) {
  // Switching the organisation's templates on for a project switches its mail catalogue on.
  app.template_activations["mail"] = [](db::Connection& tx, const std::string& organisation_id,
                                         const std::string& project_id) {
    tx.exec(sql::kActivateAll, {project_id, organisation_id});
  };
  // Router-level guards for the organisation routes and the project routes respectively.
  const auto org_manage = http::permission("can_manage_tools");
  const auto project_manage = http::permission("can_manage_mail_templates");
  app.router.get("/api/organisation/{organisationId}/tools/mail", [&app](http::Request& req) { return organisation_settings(app, req); });
  app.router.get("/api/project/{organisationId}/{projectId}/tools/mail-templates",
                 [&app](http::Request& req) { return project_settings(app, req); });
  for (const auto& c : kCatalogues) {
    // The lambdas capture c by reference to an element of kCatalogues, which has static storage,
    // so the reference stays valid for every request.
    const std::string org = std::string("/api/{organisationId}/mail-templates/") + c.segment;
    const std::string project = std::string("/api/{organisationId}/{projectId}/mail-templates/") + c.segment;
    app.router.post(org, org_manage, [&app, &c](http::Request& req) { return create_entry(app, req, organisation_place(app, req), c); });
    app.router.put(org + "/{entryId}", org_manage,
                   [&app, &c](http::Request& req) { return update_entry(app, req, organisation_place(app, req), c); });
    app.router.del(org + "/{entryId}", org_manage,
                   [&app, &c](http::Request& req) { return delete_entry(app, req, organisation_place(app, req), c); });
    app.router.post(project, project_manage,
                    [&app, &c](http::Request& req) { return create_entry(app, req, project_place(app, req), c); });
    app.router.put(project + "/{entryId}", project_manage,
                   [&app, &c](http::Request& req) { return update_entry(app, req, project_place(app, req), c); });
    app.router.del(project + "/{entryId}", project_manage,
                   [&app, &c](http::Request& req) { return delete_entry(app, req, project_place(app, req), c); });
    // The defaults routes use their own path shapes, built from c.defaults rather than c.segment.
    app.router.post(std::string("/api/projects/{projectId}/mail/templates/") + c.defaults + "/defaults", project_manage,
                    [&app, &c](http::Request& req) {
                      return http::ok({{"added", add_defaults(app, project_place(app, req), c.kind)}});
                    });
    app.router.post(std::string("/api/organisations/{organisationId}/mail/templates/") + c.defaults + "/defaults", org_manage,
                    [&app, &c](http::Request& req) {
                      return http::ok({{"added", add_defaults(app, organisation_place(app, req), c.kind)}});
                    });
  }
  {
    const std::string org = "/api/{organisationId}/mail-templates/text-templates";
    const std::string project = "/api/{organisationId}/{projectId}/mail-templates/text-templates";
    app.router.post(org, org_manage, [&app](http::Request& req) { return create_text_template(app, req, organisation_place(app, req)); });
    app.router.put(org + "/{templateId}", org_manage,
                   [&app](http::Request& req) { return update_text_template(app, req, organisation_place(app, req)); });
    app.router.del(org + "/{templateId}", org_manage,
                   [&app](http::Request& req) { return delete_text_template(app, req, organisation_place(app, req)); });
    app.router.post(project, project_manage,
                    [&app](http::Request& req) { return create_text_template(app, req, project_place(app, req)); });
    app.router.put(project + "/{templateId}", project_manage,
                   [&app](http::Request& req) { return update_text_template(app, req, project_place(app, req)); });
    app.router.del(project + "/{templateId}", project_manage,
                   [&app](http::Request& req) { return delete_text_template(app, req, project_place(app, req)); });
  }
  // Switching one organisation entry on or off for the project: {entryId, isActive}.
  app.router.post("/api/projects/{projectId}/mail/activate", project_manage, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto body = req.json();
    auto active = body.if_contains("isActive");
    // isActive must be a JSON bool. It is checked before the form, so a missing or non-bool value
    // answers 400 at once.
    if (!active || !active->is_bool()) throw http::HttpError(400, "Say whether the entry is active.");
    kit::Form form(body);
    auto id = form.id("entryId", {.label = "Entry"}).value_or("");
    form.done();
    auto entry = app.db->query_one(sql::kEntryById, {id});
    // Only organisation-wide entries of the project's host may be switched. Project-owned entries
    // and other organisations' entries answer 404.
    if (!entry || !entry->is_null("project_id") || entry->text("organisation_id") != access.host_organisation_id)
      throw http::HttpError(404, "Not found");
    // Parameters are project, entry and the new state, in that order.
    app.db->exec(sql::kSetEntryActive, {access.project_id, id, active->as_bool()});
    return http::ok();
  });
  register_field_routes(app);
}

}  // namespace vanoku::mail
