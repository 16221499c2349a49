// Inspection categories and templates of an organisation (offered to its projects once a project
// switches the category on) and of single projects, which may also copy an organisation template.
// Saving a template replaces its sections and items and raises its version; inspections keep the
// copies they were started with.
#include <optional>
#include <vector>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/validate.hpp"
#include "site/inspections/records.hpp"
#include "site/inspections/routes.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;

namespace {

// Caps applied through kit::Form and kit::characters. checked_template spells 200, 500 and 2000
// out in its fault messages, so changing a cap means changing those texts as well.
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxDescription = 2000;
constexpr std::size_t kMaxLabel = 500;
constexpr std::size_t kMaxOption = 200;
// Counted over the whole template, not per section, because checked_template never resets its
// counter between sections: 1500 items in one section and 501 in the next fault on the 2001st.
constexpr std::size_t kMaxItems = 2000;

// Where a category or template lives: an organisation, or one of its projects.
struct Place {
  std::string organisation_id;
  // Absent for the organisation's own catalogue. Its presence lets create_template copy an
  // organisation template and lets checked_template accept a responsible organisation per item.
  std::optional<std::string> project_id;
  // Route permissions guard the routes, and every changing handler checks this flag again through
  // require_manage. The reading routes only pass it on as canManage.
  bool may_manage = false;
};

// Membership of the organisation named in the path is enough to get a place; managing follows the
// can_manage_tools grant.
Place organisation_place(App& app, const http::Request& req) {
  auto access = permissions::require_organisation_member(app, req, req.param("organisationId"));
  return {access.organisation_id, std::nullopt, access.can("can_manage_tools")};
}

// The project's host organisation becomes organisation_id, so project categories and templates are
// stored under the host together with the project id.
Place project_place(App& app, const http::Request& req) {
  auto access = kit::project(app, req);
  return {access.host_organisation_id, access.project_id, access.may("can_manage_inspections")};
}

void require_manage(const Place& p) {
  if (!p.may_manage) throw http::HttpError(403, "You don't have permission to manage inspection settings.");
}

// ---- Categories

struct CategoryFields {
  std::string name;
  std::optional<std::string> description, colour;
};

// Accepts only '#' followed by exactly six hex digits in either case: "#3B82F6" passes, "#fff"
// fails on length and "3b82f6a" fails on its first character. The cast keeps negative char values
// away from isxdigit.
bool is_colour(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (std::size_t i = 1; i < c.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return false;
  return true;
}

// Name is required and description and colour are optional. The colour check is added before
// form.done() so that its fault is judged together with the others.
CategoryFields checked_category(const json::object& body) {
  kit::Form form(body, "Please fill in all required fields.");
  CategoryFields f{form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."}),
                   form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}),
                   form.text("colour", {.label = "Colour"})};
  if (f.colour && !is_colour(*f.colour)) form.fault("colour", "Colour must be a hexadecimal colour such as #3b82f6");
  form.done();
  return f;
}

// The id is looked up together with the place's organisation and project, and no row answers 404.
// Every handler that names an existing category comes through here.
db::Row load_category(db::Connection& db, const Place& p, const std::string& id) {
  auto row = db.query_one(sql::kCategoryInPlace, {id, p.organisation_id, p.project_id.value_or("")});
  if (!row) throw http::HttpError(404, "Category not found");
  return *row;
}

// The place's project id is stored as given, so project routes create project categories and
// organisation routes create organisation ones. The reply reloads the row to show what was stored.
http::Response create_category(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  auto f = checked_category(req.json());
  auto id = core::new_id();
  auto db = app.db->acquire();
  db->exec(sql::kInsertCategory, {id, p.organisation_id, p.project_id, f.name, f.description, f.colour, core::now_text()});
  return http::ok({{"data", category_json(load_category(*db, p, id))}});
}

http::Response update_category(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  auto db = app.db->acquire();
  // The category is loaded before the body is checked, so an unknown id answers 404 even when the
  // body would also fail validation.
  auto row = load_category(*db, p, req.param("categoryId"));
  auto f = checked_category(req.json());
  db->exec(sql::kUpdateCategory, {f.name, f.description, f.colour, core::now_text(), row.text("id")});
  return http::ok({{"data", category_json(load_category(*db, p, row.text("id")))}});
}

http::Response delete_category(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  // The in-use check, the removal of project activations and the removal of the category share one
  // transaction. Activations go first, before the row they name.
  return app.db->transaction([&](db::Connection& tx) {
    auto row = load_category(tx, p, req.param("categoryId"));
    if (tx.query_one(sql::kCategoryInUse, {row.text("id")}))
      throw http::HttpError(409, "Templates use this category; move or delete them first.");
    tx.exec(sql::kDeleteCategoryActivations, {row.text("id")});
    tx.exec(sql::kDeleteCategory, {row.text("id")});
    return http::ok();
  });
}

// The default set an organisation starts from; names it already has are skipped.
const std::vector<std::pair<const char*, const char*>> kDefaultCategories = {
    {"Quality", "#3b82f6"}, {"Safety", "#ef4444"}, {"Environmental", "#22c55e"},
    {"Handover", "#a855f7"}, {"Hold Points", "#f59e0b"}};

http::Response create_default_categories(App& app, const Place& p) {
  require_manage(p);
  return app.db->transaction([&](db::Connection& tx) {
    json::array created;
    for (const auto& [name, colour] : kDefaultCategories) {
      // Existing names are looked up by organisation id only. If "Safety" already exists, four
      // categories are created; a second call creates none and answers an empty list.
      if (tx.query_one(sql::kCategoryNamed, {p.organisation_id, std::string(name)})) continue;
      auto id = core::new_id();
      // Defaults are always organisation categories: the project column is passed as null whatever
      // the Place holds.
      tx.exec(sql::kInsertCategory, {id, p.organisation_id, nullptr, std::string(name), nullptr, std::string(colour),
                                     core::now_text()});
      created.push_back(category_json(load_category(tx, p, id)));
    }
    return http::ok({{"categories", std::move(created)}});
  });
}

// ---- Templates

struct ItemIn {
  std::string label, type;
  // Set only for select items, holding the trimmed, non-empty options in the order they were sent.
  std::optional<std::vector<std::string>> options;
  // Filled only for project templates, from responsibleOrgId.
  std::optional<std::string> responsible_org_id;
  // Stays true unless isRequired is sent as a boolean.
  bool is_required = true;
};
struct SectionIn {
  std::string name;
  std::vector<ItemIn> items;
};
struct TemplateFields {
  std::string name, category_id;
  std::optional<std::string> description, source_template_id;
  std::vector<SectionIn> sections;
  // Tells an absent sections member from an empty list. When it is false, update_template keeps
  // the stored sections and create_template copies the source's sections; a sent [] replaces them
  // with none.
  bool has_sections = false;
};

// Absent or non-string values give "". Otherwise spaces, tabs, CR and LF are cut from both ends,
// so "  Walkways clear\n" becomes "Walkways clear" and "  " becomes "".
std::string trimmed(const json::value* v) {
  if (!v || !v->is_string()) return "";
  std::string s(v->as_string());
  auto b = s.find_first_not_of(" \t\r\n");
  auto e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The template as sent, with the first fault of its sections reported by the message the editor shows.
TemplateFields checked_template(const json::object& body, bool project_template) {
  kit::Form form(body, "Please fill in all required fields.");
  TemplateFields t;
  auto name = form.text("name", {.label = "Name", .max = kMaxName, .end = "."});
  // The required message is added only when text() reported no fault of its own, so the field
  // carries a single message; categoryId follows the same pattern.
  if (!name && !form.faulted("name")) form.fault("name", "Template name is required");
  auto category = form.id("categoryId", {.label = "Category"});
  if (!category && !form.faulted("categoryId")) form.fault("categoryId", "Category is required");
  t.description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  t.source_template_id = form.id("sourceTemplateId", {.label = "Source template"});
  const auto* sections = form.list("sections", {.label = "Sections"});
  t.name = name.value_or("");
  t.category_id = category.value_or("");
  t.has_sections = sections != nullptr;
  std::size_t count = 0;
  // Only the first sections fault is kept, but checking goes on, so items are still counted and
  // collected after a fault.
  auto fault = [&](std::string message) {
    if (!form.faulted("sections")) form.fault("sections", std::move(message));
  };
  if (sections) {
    for (const auto& sv : *sections) {
      // A non-object section stops the reading of all later sections, while a non-object item
      // below stops only that section's items.
      if (!sv.is_object()) { fault("Each section must be an object"); break; }
      const auto& so = sv.as_object();
      SectionIn s{trimmed(so.if_contains("name")), {}};
      if (s.name.empty()) fault("All sections must have a name");
      if (kit::characters(s.name) > kMaxName) fault("Section names must be at most 200 characters");
      const auto* items = so.if_contains("items");
      if (items && !items->is_array()) fault("The items of \"" + s.name + "\" must be a list");
      if (items && items->is_array())
        for (const auto& iv : items->as_array()) {
          if (!iv.is_object()) { fault("Each item must be an object"); break; }
          const auto& io = iv.as_object();
          ItemIn item{trimmed(io.if_contains("label")), trimmed(io.if_contains("type")), std::nullopt, std::nullopt, true};
          // The default is applied before the type check, so an omitted or blank type is accepted
          // as pass_fail.
          if (item.type.empty()) item.type = "pass_fail";
          if (item.label.empty()) fault("All items in \"" + s.name + "\" must have a label");
          if (kit::characters(item.label) > kMaxLabel) fault("Item labels must be at most 500 characters");
          if (std::find(kItemTypes.begin(), kItemTypes.end(), item.type) == kItemTypes.end())
            fault("Item \"" + item.label + "\" has an unknown type");
          if (auto* r = io.if_contains("isRequired"); r && r->is_bool()) item.is_required = r->as_bool();
          if (project_template) {
            auto org = trimmed(io.if_contains("responsibleOrgId"));
            if (!org.empty()) item.responsible_org_id = org;
          }
          // Blank or non-string options set empty instead of joining the list, and over-long ones
          // fault. ["A"] passes and ["", "A"] gives "has empty options". A missing or non-list
          // member gives "requires at least one option". A single 201-character option faults on
          // length first, and that fault is kept.
          if (item.type == "select") {
            const auto* options = io.if_contains("options");
            std::vector<std::string> list;
            bool empty = false;
            if (options && options->is_array())
              for (const auto& ov : options->as_array()) {
                auto text = trimmed(&ov);
                if (text.empty()) empty = true;
                else if (kit::characters(text) > kMaxOption) fault("Options must be at most 200 characters");
                else list.push_back(text);
              }
            if (list.empty() && !empty) fault("Select item \"" + item.label + "\" requires at least one option");
            else if (empty) fault("Select item \"" + item.label + "\" has empty options");
            // Non-select items keep options unset, which write_sections passes on as an empty
            // optional.
            item.options = std::move(list);
          }
          if (++count > kMaxItems) fault("A template holds at most 2000 items");
          s.items.push_back(std::move(item));
        }
      t.sections.push_back(std::move(s));
    }
  }
  form.done();
  return t;
}

// Same place-scoped lookup as load_category. create_template also calls it with an organisation
// Place to reach a source template.
db::Row load_template(db::Connection& db, const Place& p, const std::string& id) {
  auto row = db.query_one(sql::kTemplateInPlace, {id, p.organisation_id, p.project_id.value_or("")});
  if (!row) throw http::HttpError(404, "Template not found");
  return *row;
}

// Runs inside the caller's transaction after the body is validated. A category the query rejects
// is reported on categoryId with the same message as a missing one.
void require_usable_category(db::Connection& db, const Place& p, const std::string& category_id) {
  if (!db.query_one(sql::kUsableCategory, {category_id, p.project_id.value_or(""), p.organisation_id}))
    throw http::ValidationError({{"categoryId", {"Category is required"}}});
}

// Items are deleted before sections. Sections are then inserted with order 1, 2, 3… and items
// numbered from 1 within each section, every row under a fresh id. Options are stored as JSON
// text, so {"N32", "N40"} becomes ["N32","N40"].
void write_sections(db::Connection& tx, const std::string& template_id, const std::vector<SectionIn>& sections) {
  tx.exec(sql::kDeleteTemplateItems, {template_id});
  tx.exec(sql::kDeleteTemplateSections, {template_id});
  int section_order = 0;
  for (const auto& s : sections) {
    auto section_id = core::new_id();
    tx.exec(sql::kInsertTemplateSection, {section_id, template_id, s.name, ++section_order});
    int item_order = 0;
    for (const auto& i : s.items) {
      std::optional<std::string> options;
      if (i.options) {
        json::array a;
        for (const auto& o : *i.options) a.push_back(json::string(o));
        options = json::serialize(a);
      }
      tx.exec(sql::kInsertTemplateItem, {core::new_id(), section_id, template_id, i.label, i.type, options,
                                         i.responsible_org_id, i.is_required, ++item_order});
    }
  }
}

// Adds the sections and items read back through template_sections_json to the template row's JSON.
json::object full_template(db::Connection& db, const db::Row& row) {
  auto o = template_json(row);
  o["sections"] = template_sections_json(db, row.text("id"));
  return o;
}

http::Response create_template(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  // Validation runs before the transaction, so a malformed body fails before any database work.
  auto t = checked_template(req.json(), p.project_id.has_value());
  return app.db->transaction([&](db::Connection& tx) {
    require_usable_category(tx, p, t.category_id);
    std::optional<std::string> source;
    auto sections = t.sections;
    // Only project templates may copy. On organisation routes a sourceTemplateId passes validation
    // but is neither read nor stored.
    if (t.source_template_id && p.project_id) {
      // A copy of an organisation template takes its sections unless the copy sends its own.
      Place organisation{p.organisation_id, std::nullopt, false};
      // The source is looked up with an organisation Place, and a missing row answers 404 and ends
      // the create.
      auto original = load_template(tx, organisation, *t.source_template_id);
      source = original.text("id");
      // Sent sections win even when the list is empty. Copied items keep label, type, required
      // flag and options, take no responsible organisation, and get fresh ids in write_sections.
      if (!t.has_sections) {
        sections.clear();
        for (const auto& s : template_sections_json(tx, *source)) {
          SectionIn copy{std::string(s.at("name").as_string()), {}};
          for (const auto& i : s.at("items").as_array()) {
            ItemIn item{std::string(i.at("label").as_string()), std::string(i.at("type").as_string()), std::nullopt,
                        std::nullopt, i.at("isRequired").as_bool()};
            // Only a list of options is copied; any other value leaves options unset.
            if (i.at("options").is_array()) {
              item.options.emplace();
              for (const auto& o : i.at("options").as_array()) item.options->push_back(std::string(o.as_string()));
            }
            copy.items.push_back(std::move(item));
          }
          sections.push_back(std::move(copy));
        }
      }
    }
    auto id = core::new_id();
    // source holds the copied template's id only after a copy and stays empty otherwise.
    tx.exec(sql::kInsertTemplate, {id, p.organisation_id, p.project_id, t.name, t.category_id, t.description, source,
                                   core::now_text()});
    write_sections(tx, id, sections);
    return http::ok({{"data", full_template(tx, load_template(tx, p, id))}});
  });
}

// The body is validated before the template is loaded, so a bad body fails even for an unknown id.
// update_category does the reverse.
http::Response update_template(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  auto t = checked_template(req.json(), p.project_id.has_value());
  return app.db->transaction([&](db::Connection& tx) {
    auto row = load_template(tx, p, req.param("templateId"));
    require_usable_category(tx, p, t.category_id);
    tx.exec(sql::kUpdateTemplate, {t.name, t.category_id, t.description, core::now_text(), row.text("id")});
    // Without a sections member the stored sections and items stay as they are. An update never
    // changes the source template.
    if (t.has_sections) write_sections(tx, row.text("id"), t.sections);
    return http::ok({{"data", full_template(tx, load_template(tx, p, row.text("id")))}});
  });
}

http::Response delete_template(App& app, http::Request& req, const Place& p) {
  require_manage(p);
  return app.db->transaction([&](db::Connection& tx) {
    auto row = load_template(tx, p, req.param("templateId"));
    // Any row from the in-use query blocks deletion with 409. Otherwise items, sections and the
    // template are removed in that order within one transaction.
    if (tx.query_one(sql::kTemplateInUse, {row.text("id")}))
      throw http::HttpError(409, "Inspections or plans use this template; it can no longer be deleted.");
    tx.exec(sql::kDeleteTemplateItems, {row.text("id")});
    tx.exec(sql::kDeleteTemplateSections, {row.text("id")});
    tx.exec(sql::kDeleteTemplate, {row.text("id")});
    return http::ok();
  });
}

// Maps each row through fn, keeping the query's order.
json::array rows_json(const db::Rows& rows, json::object (*fn)(const db::Row&)) {
  json::array out;
  for (const auto& r : rows) out.push_back(fn(r));
  return out;
}

}  // namespace

void register_catalogue_routes(App& app) {
  // Switching the organisation's templates on for a project switches its inspection categories on.
  app.template_activations["inspections"] = [](db::Connection& tx, const std::string& organisation_id,
                                                const std::string& project_id) {
    // Runs on the connection the caller passes, with the project and organisation ids, so it joins
    // whatever transaction activates the organisation's templates.
    tx.exec(sql::kActivateAllCategories, {project_id, organisation_id, core::now_text()});
  };

  // Organisation catalogue: reading needs membership, changes can_manage_tools.
  const auto tools = http::permission("can_manage_tools");
  const std::string org = "/api/inspections/{organisationId}";
  // Needs only membership, so members without can_manage_tools can still read the whole catalogue;
  // canManage tells the client whether to offer editing.
  app.router.get("/api/organisation/{organisationId}/tools/inspections", [&app](http::Request& req) {
    auto p = organisation_place(app, req);
    auto db = app.db->acquire();
    return http::ok({{"inspectionTemplates", rows_json(db->query(sql::kOrganisationTemplates, {p.organisation_id}), template_json)},
                     {"orgInspectionCategories", rows_json(db->query(sql::kOrganisationCategories, {p.organisation_id}), category_json)},
                     {"canManage", p.may_manage}});
  });
  app.router.post(org + "/categories", tools, [&app](http::Request& req) { return create_category(app, req, organisation_place(app, req)); });
  app.router.post(org + "/categories/defaults", tools, [&app](http::Request& req) {
    return create_default_categories(app, organisation_place(app, req));
  });
  app.router.patch(org + "/categories/{categoryId}", tools, [&app](http::Request& req) { return update_category(app, req, organisation_place(app, req)); });
  app.router.del(org + "/categories/{categoryId}", tools, [&app](http::Request& req) { return delete_category(app, req, organisation_place(app, req)); });
  app.router.post(org + "/templates", tools, [&app](http::Request& req) { return create_template(app, req, organisation_place(app, req)); });
  app.router.get(org + "/templates/{templateId}", [&app](http::Request& req) {
    auto p = organisation_place(app, req);
    auto db = app.db->acquire();
    // Also lists the organisation's categories for the editor's category choice.
    return http::ok({{"data", full_template(*db, load_template(*db, p, req.param("templateId")))},
                     {"categories", rows_json(db->query(sql::kOrganisationCategories, {p.organisation_id}), category_json)},
                     {"canManage", p.may_manage}});
  });
  app.router.patch(org + "/templates/{templateId}", tools, [&app](http::Request& req) { return update_template(app, req, organisation_place(app, req)); });
  app.router.del(org + "/templates/{templateId}", tools, [&app](http::Request& req) { return delete_template(app, req, organisation_place(app, req)); });

  // Project catalogue: reading needs can_view_inspections, changes can_manage_inspections.
  const auto view = http::permission("can_view_inspections");
  const auto manage = http::permission("can_manage_inspections");
  app.router.get(kBase + "/templates", view, [&app](http::Request& req) {
    auto p = project_place(app, req);
    auto db = app.db->acquire();
    // Returns three lists: the project's templates, the organisation's categories as this project
    // sees them, and the project's own categories.
    return http::ok({{"inspectionTemplates", rows_json(db->query(sql::kProjectTemplates, {*p.project_id, p.organisation_id}), template_json)},
                     {"orgInspectionCategories",
                      rows_json(db->query(sql::kOrganisationCategoriesForProject, {*p.project_id, p.organisation_id}), category_json)},
                     {"projectInspectionCategories", rows_json(db->query(sql::kProjectCategories, {*p.project_id}), category_json)},
                     {"canManage", p.may_manage}});
  });
  app.router.post(kBase + "/templates", manage, [&app](http::Request& req) { return create_template(app, req, project_place(app, req)); });
  app.router.get(kBase + "/templates/{templateId}", view, [&app](http::Request& req) {
    auto p = project_place(app, req);
    auto db = app.db->acquire();
    // Found through kRunnableTemplate rather than load_template. canManage below is true only for
    // rows that carry a project_id, so other templates are read-only on this route.
    auto row = db->query_one(sql::kRunnableTemplate, {req.param("templateId"), *p.project_id, p.organisation_id});
    if (!row) throw http::HttpError(404, "Template not found");
    json::array categories = rows_json(db->query(sql::kProjectCategories, {*p.project_id}), category_json);
    // Organisation categories are added after the project's own ones, and only those whose
    // category_json has isActive true.
    for (auto& c : rows_json(db->query(sql::kOrganisationCategoriesForProject, {*p.project_id, p.organisation_id}), category_json))
      if (c.as_object().at("isActive").as_bool()) categories.push_back(c);
    return http::ok({{"data", full_template(*db, *row)},
                     {"categories", std::move(categories)},
                     {"canManage", p.may_manage && !row->is_null("project_id")}});
  });
  app.router.patch(kBase + "/templates/{templateId}", manage, [&app](http::Request& req) { return update_template(app, req, project_place(app, req)); });
  app.router.del(kBase + "/templates/{templateId}", manage, [&app](http::Request& req) { return delete_template(app, req, project_place(app, req)); });
  app.router.post(kBase + "/categories", manage, [&app](http::Request& req) { return create_category(app, req, project_place(app, req)); });
  app.router.patch(kBase + "/categories/{categoryId}", manage, [&app](http::Request& req) { return update_category(app, req, project_place(app, req)); });
  app.router.del(kBase + "/categories/{categoryId}", manage, [&app](http::Request& req) { return delete_category(app, req, project_place(app, req)); });
  app.router.post(kBase + "/categories/activate", manage, [&app](http::Request& req) {
    auto p = project_place(app, req);
    require_manage(p);
    auto body = req.json();
    kit::Form form(body);
    auto category = form.id("categoryId", {.label = "Category"});
    auto active = form.boolean("isActive", {.label = "Active"});
    if (!category && !form.faulted("categoryId")) form.fault("categoryId", "Name the category.");
    if (!active && !form.faulted("isActive")) form.fault("isActive", "Say whether the category is active.");
    form.done();
    Place organisation{p.organisation_id, std::nullopt, false};
    auto db = app.db->acquire();
    // The category is looked up in an organisation Place, so the id must be found there, or the
    // call answers 404.
    auto row = load_category(*db, organisation, *category);
    // The reply echoes the stored id and the requested state.
    if (*active)
      db->exec(sql::kActivateCategory, {core::new_id(), row.text("id"), *p.project_id, core::now_text()});
    else
      db->exec(sql::kDeactivateCategory, {row.text("id"), *p.project_id});
    return http::ok({{"data", {{"categoryId", row.text("id")}, {"isActive", *active}}}});
  });
}

}  // namespace vanoku::inspections
