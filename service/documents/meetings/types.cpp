// Meeting types of organisations (offered to all their projects and switched on per project) and
// of single projects, with their agenda templates.
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/meetings/records.hpp"
#include "documents/meetings/routes.hpp"
#include "kit/validate.hpp"

namespace vanoku::meetings {

namespace json = boost::json;
using context::nullable;

namespace {

// Where a type lives: an organisation, or one of its projects.
struct Place {
  std::string organisation_id;
  std::optional<std::string> project_id;
  bool may_manage = false;
};

Place organisation_place(App& app, const http::Request& req) {
  auto access = permissions::require_organisation_member(app, req, req.param("organisationId"));
  return {access.organisation_id, std::nullopt, access.can("can_manage_tools")};
}

Place project_place(App& app, const http::Request& req) {
  auto access = permissions::require_project_member(app, req, req.param("projectId"));
  return {access.host_organisation_id, access.project_id, access.may("can_manage_tools")};
}

void require_manage(const Place& p) {
  if (!p.may_manage) throw http::HttpError(403, "You don't have permission to manage meeting types.");
}

// Finds the type only within this place, so a type of another organisation or project answers 404
// just like a missing one.
db::Row load_type(db::Connection& db, const Place& p, const std::string& id) {
  auto row = db.query_one(sql::kTypeInPlace, {id, p.organisation_id, p.project_id.value_or("")});
  if (!row) throw http::HttpError(404, "Meeting type not found");
  return *row;
}

struct TypeFields {
  std::string name;
  std::optional<std::string> description, prefix;
};

// Upper bound on a type's name length, passed to the form check below.
constexpr std::size_t kMaxName = 200;

// Name is required and at most kMaxName characters; description and prefix are optional.
TypeFields checked_type(const json::object& body) {
  kit::Form form(body, "Please fill in all required fields.");
  TypeFields f{form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."}),
               form.text("description", {.label = "Description", .end = "."}),
               form.text("prefix", {.label = "Prefix"})};
  // A prefix must be 2 to 6 characters, each A to Z: "AB" and "ABCDEF" pass, while "Ab", "A" and
  // "ABCDEFG" record a fault on prefix instead of throwing at once.
  if (f.prefix) {
    bool letters = f.prefix->size() >= 2 && f.prefix->size() <= 6;
    for (char c : *f.prefix) letters = letters && c >= 'A' && c <= 'Z';
    if (!letters) form.fault("prefix", "2-6 uppercase letters, used in meeting numbers");
  }
  form.done();
  return f;
}

// A template as sent: its name (none keeps the type's) and its sections as sent, their members
// checked for type.
struct TemplateFields {
  std::optional<std::string> name;
  std::vector<TemplateSection> sections;
  // Tells a list sent empty apart from no list at all; write_template keeps the stored sections
  // only in the second case.
  bool has_sections = false;
};

TemplateFields read_template_fields(const json::object& body) {
  kit::Form form(body);
  TemplateFields t;
  t.name = form.text("name", {.label = "Name"});
  const auto* list = form.list("sections", {.label = "Sections"});
  t.has_sections = list != nullptr;
  if (list)
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& v = (*list)[i];
      const auto at = "sections." + std::to_string(i);
      // A non-object entry records a fault under its index, such as sections.2, and is skipped so
      // the remaining entries are still checked.
      if (!v.is_object()) {
        form.fault(at, "A section must be an object");
        continue;
      }
      kit::Form section(v.as_object());
      // A missing id, name or sort order becomes an empty string for checked_sections to refuse or
      // fill in; parentId stays absent when not sent.
      t.sections.push_back({section.text("id", {.label = "Section"}).value_or(""),
                            section.text("name", {.label = "Section name"}).value_or(""),
                            section.text("parentId", {.label = "Parent section"}),
                            section.text("sortOrder", {.label = "Sort order"}).value_or("")});
      // Faults of this section are merged into the outer form under the sections.i key.
      form.include(at, section);
    }
  form.done();
  return t;
}

// Template sections as sent: names required, parents among the sections, no loops.
std::string checked_sections(const std::vector<TemplateSection>& sections) {
  json::array out;
  // Maps each section id to its parent id, so parent chains can be walked once every section is
  // known.
  std::map<std::string, std::optional<std::string>> parents;
  for (const auto& s : sections) {
    // A section is refused when its id or its name is empty.
    if (s.id.empty() || s.name.empty()) throw http::ValidationError({{"sections", {"Every section needs a name."}}}, "Every section needs a name.");
    // The duplicate test runs before the id is stored, so the second section carrying an id is the
    // one refused.
    if (parents.count(s.id)) throw http::HttpError(400, "Two sections share an identifier.");
    parents[s.id] = s.parent_id;
    // A missing sort order becomes the section's position counted from 1: out.size() is read
    // before the push, so an unnumbered third section gets "3".
    out.push_back({{"id", s.id}, {"name", s.name}, {"parentId", nullable(s.parent_id)},
                   {"sortOrder", s.sort_order.empty() ? std::to_string(out.size() + 1) : s.sort_order}});
  }
  // Walks each section's parent chain up to a root. With a (parent b) and b (parent a), the walk
  // from a goes b, a, b and passes depth 2, so a loop is refused with the same message as a parent
  // that is not in the template.
  for (const auto& [id, parent] : parents) {
    auto at = parent;
    for (std::size_t depth = 0; at; ++depth) {
      if (!parents.count(*at) || depth > parents.size()) throw http::HttpError(400, "A section's parent is not in the template.");
      // operator[] adds no entry here, since count was checked on the line above.
      at = parents[*at];
    }
  }
  // The checked list is stored as serialised JSON text in the type's row.
  return json::serialize(out);
}

json::object type_reply(db::Connection& db, const std::string& id) {
  // Rereads the stored row by id; callers pass an id they have just inserted or loaded.
  return type_json(*db.query_one(sql::kTypeById, {id}));
}

http::Response create_type(App& app, http::Request& req, const Place& p) {
  // The right is checked before the body is read, so a caller without it gets 403 even for an
  // invalid body.
  require_manage(p);
  auto f = checked_type(req.json());
  auto id = core::new_id();
  auto db = app.db->acquire();
  // The place's project id decides whether the new type belongs to the organisation or to one of
  // its projects.
  db->exec(sql::kInsertType,
           {id, p.organisation_id, p.project_id, f.name, f.description, f.prefix, core::now_text()});
  return http::ok({{"data", type_reply(*db, id)}});
}

http::Response update_type(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  auto f = checked_type(req.json());
  auto db = app.db->acquire();
  // The type is loaded after validation, so an invalid body answers with field faults before an
  // unknown id answers 404.
  auto type = load_type(*db, p, req.param("typeId"));
  db->exec(sql::kUpdateType,
           {f.name, f.description, f.prefix, type.text("id")});
  return http::ok({{"data", type_reply(*db, type.text("id"))}});
}

http::Response delete_type(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  auto db = app.db->acquire();
  auto type = load_type(*db, p, req.param("typeId"));
  // A type that still has meetings answers 409 and is kept.
  if (db->query_one(sql::kTypeInUse, {type.text("id")}))
    throw http::HttpError(409, "This meeting type has meetings and cannot be deleted.");
  db->exec(sql::kDeleteType, {type.text("id")});
  return http::ok();
}

http::Response read_template(App& app, const Place& p, const std::string& type_id) {
  auto db = app.db->acquire();
  auto type = load_type(*db, p, type_id);
  // canManage reports the place's right, which project_or_org_place clears for organisation types
  // read through a project address.
  return http::ok({{"meetingType", type_json(type)}, {"template", template_json(type)}, {"canManage", p.may_manage}});
}

// POST creates the template (refused when it exists), PATCH changes it.
http::Response write_template(App& app, http::Request& req, const Place& p, const std::string& type_id, bool creating) {
  require_manage(p);
  auto sent = read_template_fields(req.json());
  auto db = app.db->acquire();
  auto type = load_type(*db, p, type_id);
  // Creating needs no stored sections and changing needs some: POST on a type with a template
  // answers 409, PATCH on one without answers 404.
  if (creating != type.is_null("template_sections"))
    throw http::HttpError(creating ? 409 : 404, creating ? "This type already has a template." : "This type has no template.");
  // The name falls back from the sent name to the stored template name, then to the type's own
  // name.
  auto name = sent.name.value_or(type.optional_text("template_name").value_or(type.text("name")));
  // Creating always checks the sent list, so POST without sections stores an empty list; PATCH
  // without sections keeps the stored text.
  auto sections = sent.has_sections || creating ? checked_sections(sent.sections) : type.text("template_sections");
  db->exec(sql::kUpdateTemplate, {name, sections, type_id});
  return http::ok({{"template", template_json(*db->query_one(sql::kTypeById, {type_id}))}});
}

}  // namespace

void register_type_routes(App& app) {
  // Reading needs membership only; every change needs can_manage_tools.
  const auto manage = http::permission("can_manage_tools");
  const std::string org = "/api/organisation/{organisationId}/tools/meetings";
  // Lists the organisation's types with its canManage flag; membership alone is enough here.
  app.router.get(org + "/meeting-types", [&app](http::Request& req) {
    auto p = organisation_place(app, req);
    json::array items;
    for (const auto& t : app.db->query(sql::kOrganisationTypes, {p.organisation_id}))
      items.push_back(type_json(t));
    return http::ok({{"items", std::move(items)}, {"canManage", p.may_manage}});
  });
  app.router.post(org + "/meeting-types", manage, [&app](http::Request& req) { return create_type(app, req, organisation_place(app, req)); });
  app.router.put(org + "/meeting-types/{typeId}", manage, [&app](http::Request& req) { return update_type(app, req, organisation_place(app, req)); });
  app.router.del(org + "/meeting-types/{typeId}", manage, [&app](http::Request& req) { return delete_type(app, req, organisation_place(app, req)); });
  app.router.get(org + "/{typeId}/template", [&app](http::Request& req) {
    return read_template(app, organisation_place(app, req), req.param("typeId"));
  });
  app.router.post(org + "/{typeId}/template", manage, [&app](http::Request& req) {
    return write_template(app, req, organisation_place(app, req), req.param("typeId"), true);
  });
  app.router.patch(org + "/{typeId}/template", manage, [&app](http::Request& req) {
    return write_template(app, req, organisation_place(app, req), req.param("typeId"), false);
  });

  app.router.get("/api/project/{organisationId}/{projectId}/tools/meetings", [&app](http::Request& req) {
    auto access = permissions::require_project_member(app, req, req.param("organisationId"), req.param("projectId"));
    json::array project_types, organisation_types;
    // One query returns the project's own types and the organisation's; each carries isActive, and
    // a null project_id files it under organisationTypes.
    for (const auto& t : app.db->query(sql::kProjectAndOrganisationTypes, {access.project_id, access.host_organisation_id})) {
      auto o = type_json(t);
      o["isActive"] = t.boolean("is_active");
      (t.is_null("project_id") ? organisation_types : project_types).push_back(std::move(o));
    }
    return http::ok({{"projectTypes", std::move(project_types)},
                     {"organisationTypes", std::move(organisation_types)},
                     {"canManage", access.may("can_manage_tools")}});
  });
  const std::string project = "/api/projects/{projectId}/meetings";
  app.router.post(project + "/settings/meeting-types", manage, [&app](http::Request& req) { return create_type(app, req, project_place(app, req)); });
  app.router.put(project + "/settings/meeting-types/{typeId}", manage, [&app](http::Request& req) { return update_type(app, req, project_place(app, req)); });
  app.router.del(project + "/settings/meeting-types/{typeId}", manage, [&app](http::Request& req) { return delete_type(app, req, project_place(app, req)); });
  app.router.post(project + "/settings/meeting-types/activate", manage, [&app](http::Request& req) {
    auto p = project_place(app, req);
    require_manage(p);
    auto body = req.json();
    auto active = body.if_contains("isActive");
    // isActive is checked by hand as a JSON boolean before the form reads itemId; a missing or
    // non-boolean value answers 400.
    if (!active || !active->is_bool()) throw http::HttpError(400, "Say whether the type is active.");
    kit::Form form(body);
    auto type_id = form.text("itemId", {.label = "Meeting type"}).value_or("");
    form.done();
    auto db = app.db->acquire();
    // The type is looked up within the project's host organisation, so an id from elsewhere
    // answers 404.
    auto type = db->query_one(sql::kOrganisationTypeId, {type_id, p.organisation_id});
    if (!type) throw http::HttpError(404, "Meeting type not found");
    // Stores the switch for this project and type; project_place always sets project_id.
    db->exec(sql::kSetTypeActive, {*p.project_id, type->text("id"), active->as_bool()});
    return http::ok();
  });
  // A project's template address serves the project's own types and the organisation's.
  auto project_or_org_place = [&app](http::Request& req, const std::string& type_id) {
    auto p = project_place(app, req);
    auto row = app.db->query_one(sql::kTypeProject, {type_id});
    // For an organisation type the place drops its project and its right to manage, so load_type
    // finds the type at organisation level and the page shows it read-only; an unknown id keeps
    // the project place and load_type answers 404.
    if (row && row->is_null("project_id")) p.project_id.reset(), p.may_manage = false;
    return p;
  };
  // The helper is copied into this lambda and itself holds only a reference to app.
  app.router.get(project + "/templates/{typeId}", [&app, project_or_org_place](http::Request& req) {
    return read_template(app, project_or_org_place(req, req.param("typeId")), req.param("typeId"));
  });
  // Writing uses the plain project place, so a template changes only for a type load_type finds in
  // that project's place.
  app.router.post(project + "/templates/{typeId}", manage, [&app](http::Request& req) {
    return write_template(app, req, project_place(app, req), req.param("typeId"), true);
  });
  app.router.patch(project + "/templates/{typeId}", manage, [&app](http::Request& req) {
    return write_template(app, req, project_place(app, req), req.param("typeId"), false);
  });
}

}  // namespace vanoku::meetings
