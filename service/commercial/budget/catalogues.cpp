// Cost types and cost codes of an organisation (codes form a tree: a code's level is its parent's
// plus one), their default sets, and their switches per project. A budget code joins a cost code
// and a cost type as "{costCode}-{costType}", so a cost type's code holds no "-".
#include <algorithm>

#include "app.hpp"
#include "commercial/budget/routes.hpp"
#include "commercial/budget/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::budget {

namespace json = boost::json;

namespace {

// Serves an organisation's cost types and cost codes over HTTP: reading them, creating, updating,
// deleting, reordering codes and adding the standard sets, plus switching each entry on or off for
// a project. Request bodies go through checked_cost_type or checked_cost_code before any database
// work. Each write then runs in one transaction that checks existence and code clashes, writes,
// and reads the row back for the response. A code's level is never taken from the client:
// level_under works it out from the parent chain and refuses cycles. The "budget" template hook
// switches every entry on for a project.
constexpr std::size_t kMaxCode = 50, kMaxName = 200, kMaxDescription = 1000;
constexpr const char* kFormMessage = "Please fill in all required fields.";

// The JSON key and the column for each field of a cost type response, used by cost_type_json.
const kit::RowShape kCostTypeShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"projectId", "project_id", kit::nullable}, {"code", "code"},
    {"name", "name"}, {"description", "description", kit::nullable}, {"dateCreated", "created_at"},
    {"dateModified", "updated_at"},
};
// sort_order is sent as "order", and both level and order are converted as integers.
const kit::RowShape kCostCodeShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"projectId", "project_id", kit::nullable},
    {"parentCostCodeId", "parent_cost_code_id", kit::nullable}, {"code", "code"}, {"name", "name"},
    {"description", "description", kit::nullable}, {"level", "level", kit::integer}, {"order", "sort_order", kit::integer},
    {"dateCreated", "created_at"}, {"dateModified", "updated_at"},
};

// The standard entries of the default sets: four kinds of cost and a two-level code tree.
struct DefaultEntry {
  const char* code;
  const char* name;
};
constexpr DefaultEntry kDefaultTypes[] = {{"LAB", "Labour"}, {"MAT", "Material"}, {"PLT", "Plant and Equipment"},
                                          {"SUB", "Subcontract"}};
// A top-level code with its children; make_default_codes gives the group level 1 and each child
// level 2.
struct DefaultGroup {
  DefaultEntry code;
  std::vector<DefaultEntry> children;
};
// A function-local static, so the vector is built once on first use.
const std::vector<DefaultGroup>& default_codes() {
  static const std::vector<DefaultGroup> all{
      {{"01", "Preliminaries"}, {{"01.10", "Site establishment"}, {"01.20", "Site management"}, {"01.30", "Temporary services"},
                                 {"01.40", "Scaffolding and hoists"}, {"01.50", "Cranage"}}},
      {{"02", "Substructure"}, {{"02.10", "Excavation"}, {"02.20", "Piling"}, {"02.30", "Footings"}, {"02.40", "Basement walls"}, {"02.50", "Dewatering"}}},
      {{"03", "Structure"}, {{"03.10", "Formwork"}, {"03.20", "Reinforcement"}, {"03.30", "Concrete"}, {"03.40", "Structural steel"}, {"03.50", "Precast"}}},
      {{"04", "Envelope"}, {{"04.10", "Facade"}, {"04.20", "Roofing"}, {"04.30", "Windows and glazing"}, {"04.40", "Waterproofing"}}},
      {{"05", "Services"}, {{"05.10", "Hydraulics"}, {"05.20", "Electrical"}, {"05.30", "Mechanical"}, {"05.40", "Fire services"},
                            {"05.50", "Lifts"}}},
      {{"06", "Finishes"}, {{"06.10", "Internal walls"}, {"06.20", "Ceilings"}, {"06.30", "Floor finishes"}, {"06.40", "Painting"}, {"06.50", "Tiling"}}},
      {{"07", "Fit-out"}, {{"07.10", "Joinery"}, {"07.20", "Wet areas"}, {"07.30", "Appliances"}, {"07.40", "Signage"}}},
  };
  return all;
}

struct CostTypeFields {
  std::optional<std::string> id;
  std::string code, name;
  std::optional<std::string> description;
};

// Reads a cost type body; a code containing "-" gets a field fault before form.done(), next to any
// other faults of the form.
CostTypeFields checked_cost_type(const json::object& body) {
  kit::Form form(body, kFormMessage);
  CostTypeFields f{form.id("id", {.label = "Id"}), form.required_text("code", {.label = "Code", .max = kMaxCode, .end = "."}),
                   form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."}),
                   form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."})};
  if (f.code.find('-') != std::string::npos) form.fault("code", "A cost type's code cannot hold \"-\".");
  form.done();
  return f;
}

struct CostCodeFields {
  std::optional<std::string> id, parent, description;
  std::string code, name;
  std::optional<std::int64_t> order;
};

CostCodeFields checked_cost_code(const json::object& body) {
  kit::Form form(body, kFormMessage);
  CostCodeFields f;
  f.id = form.id("id", {.label = "Id"});
  f.code = form.required_text("code", {.label = "Code", .max = kMaxCode, .end = "."});
  f.name = form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."});
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  f.parent = form.id("parentCostCodeId", {.label = "Parent"});
  // order is optional: a create then places the code after all others, and an update keeps the
  // stored order.
  f.order = form.whole_number("order", {.label = "Order"});
  form.whole_number("level", {.label = "Level"});  // worked out from the parent; checked for its type only
  form.done();
  return f;
}

// The level a code takes under `parent` (1 at the root); 400 when the parent is not a code of the
// organisation or lies below the code itself.
std::int64_t level_under(db::Connection& db, const std::string& org, const std::optional<std::string>& parent,
                         const std::string& self) {
  // A root code (one with no parent) is level 1, found without any query.
  if (!parent) return 1;
  std::int64_t level = 0;
  std::optional<std::string> at = parent;
  std::int64_t parent_level = 0;
  // Walks up from the parent to the root. Meeting `self` means the chosen parent lies below the
  // code; more than 1000 steps is refused the same way, which also ends a walk around a cycle
  // already in stored data.
  for (int depth = 0; at; ++depth) {
    if (*at == self || depth > 1000)
      throw http::ValidationError({{"parentCostCodeId", {"A cost code cannot sit below itself."}}}, kFormMessage);
    auto row = db.query_one(sql::kCostCodeById, {*at, org});
    if (!row) throw http::ValidationError({{"parentCostCodeId", {"Choose a parent cost code of this organisation."}}}, kFormMessage);
    // Only the direct parent's stored level counts; for example, a parent at level 2 gives 3. The
    // rest of the walk only checks the chain.
    if (depth == 0) parent_level = row->integer("level");
    at = row->optional_text("parent_cost_code_id");
  }
  level = parent_level + 1;
  return level;
}

json::object cost_type_json(const db::Row& row) { return kit::to_json(row, kCostTypeShape); }
json::object cost_code_json(const db::Row& row) { return kit::to_json(row, kCostCodeShape); }

// Adds each default type whose code the organisation lacks, so a second run adds nothing and
// leaves types with the same code as they are.
void make_default_types(db::Connection& tx, const std::string& org) {
  auto now = core::now_text();
  for (const auto& d : kDefaultTypes)
    if (!tx.query_one(sql::kCostTypeCodeTaken, {org, std::string(d.code), std::string()}))
      tx.exec(sql::kInsertCostType, {core::new_id(), org, std::string(d.code), std::string(d.name), nullptr, now});
}

void make_default_codes(db::Connection& tx, const std::string& org) {
  auto now = core::now_text();
  // Sort orders continue from the organisation's largest, and each inserted code takes the next
  // one: with a largest of 7, the first new code gets 8.
  auto order = tx.query_one(sql::kLargestCostCodeOrder, {org})->integer("largest");
  for (const auto& group : default_codes()) {
    auto existing = tx.query_one(sql::kCostCodeCodeTaken, {org, std::string(group.code.code), std::string()});
    // An existing group code is reused as the parent, so only its missing children are added under
    // it. For a new group the id is made first so its children can reference it.
    std::string parent = existing ? existing->text("id") : core::new_id();
    if (!existing)
      tx.exec(sql::kInsertCostCode, {parent, org, nullptr, std::string(group.code.code), std::string(group.code.name), nullptr,
                                     std::int64_t(1), ++order, now});
    // Children are matched by code across the whole organisation, so a child code that already
    // sits elsewhere in the tree is skipped, not moved.
    for (const auto& child : group.children)
      if (!tx.query_one(sql::kCostCodeCodeTaken, {org, std::string(child.code), std::string()}))
        tx.exec(sql::kInsertCostCode, {core::new_id(), org, parent, std::string(child.code), std::string(child.name), nullptr,
                                       std::int64_t(2), ++order, now});
  }
}

// Runs a statement that takes only the organisation id and converts each row with the given
// function.
json::array entries_json(db::Connection& db, const char* statement, const std::string& org,
                         json::object (*to_json)(const db::Row&)) {
  json::array out;
  for (const auto& r : db.query(statement, {org})) out.push_back(to_json(r));
  return out;
}

// Like entries_json but for project statements; adds each row's is_active and in_use flags to its
// JSON.
json::array project_entries(db::Connection& db, const char* statement, const std::string& org, const std::string& project,
                            json::object (*to_json)(const db::Row&)) {
  json::array out;
  for (const auto& r : db.query(statement, {org, project})) {
    auto o = to_json(r);
    o["isActive"] = r.boolean("is_active");
    o["inUse"] = r.boolean("in_use");
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

// Answers 403 unless the caller reaches the project through its host organisation; also used by
// the budget actions.
void require_host(const permissions::ProjectAccess& access) {
  if (!access.is_host) throw http::HttpError(403, "Only the project's own organisation keeps its budget.");
}

void register_catalogue_routes(App& app) {
  // The hook under "budget" switches every cost type and cost code of the organisation on for the
  // given project.
  app.template_activations["budget"] = [](db::Connection& tx, const std::string& organisation_id, const std::string& project_id) {
    tx.exec(sql::kActivateAll, {project_id, organisation_id});
    tx.exec(sql::kActivateAllCodes, {project_id, organisation_id});
  };
  const auto manage = http::permission("can_manage_tools");

  // Any member of the organisation may read; canManage tells the client whether writes are
  // allowed.
  app.router.get(kOrganisationTools, [&app](http::Request& req) {
    auto access = permissions::require_organisation_member(app, req, req.param("organisationId"));
    auto db = app.db->acquire();
    return http::ok({{"costTypes", entries_json(*db, sql::kCostTypes, access.organisation_id, cost_type_json)},
                     {"costCodes", entries_json(*db, sql::kCostCodes, access.organisation_id, cost_code_json)},
                     {"canManage", access.can("can_manage_tools")}});
  });

  // ---- cost types
  app.router.post(kOrganisationTools + "/cost-types", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    auto body = req.json();
    auto f = checked_cost_type(body);
    // The client may choose the id, and a new one is made otherwise; an insert that hits a unique
    // violation answers 409.
    auto id = f.id.value_or(core::new_id());
    std::optional<db::Row> row;
    app.db->transaction([&](db::Connection& tx) {
      // Code clashes are checked before the insert so the client gets a field message.
      if (tx.query_one(sql::kCostTypeCodeTaken, {access.organisation_id, f.code, id}))
        throw http::ValidationError({{"code", {"Another cost type has the code " + f.code + "."}}}, kFormMessage);
      try {
        tx.exec(sql::kInsertCostType, {id, access.organisation_id, f.code, f.name, f.description, core::now_text()});
      } catch (const db::UniqueViolation&) {
        throw http::HttpError(409, "The id is taken.");
      }
      row = tx.query_one(sql::kCostTypeById, {id, access.organisation_id});
    });
    return http::ok({{"data", cost_type_json(*row)}});
  });
  // Updates the entry named in the path; the body's id field is checked by checked_cost_type but
  // not used here.
  app.router.put(kOrganisationTools + "/cost-types/{entryId}", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    auto body = req.json();
    auto f = checked_cost_type(body);
    const auto& id = req.param("entryId");
    std::optional<db::Row> row;
    app.db->transaction([&](db::Connection& tx) {
      if (!tx.query_one(sql::kCostTypeById, {id, access.organisation_id})) throw http::HttpError(404, "Cost type not found");
      // Excluding the row's own id lets an update keep its code.
      if (tx.query_one(sql::kCostTypeCodeTaken, {access.organisation_id, f.code, id}))
        throw http::ValidationError({{"code", {"Another cost type has the code " + f.code + "."}}}, kFormMessage);
      tx.exec(sql::kUpdateCostType, {f.code, f.name, f.description, core::now_text(), id, access.organisation_id});
      row = tx.query_one(sql::kCostTypeById, {id, access.organisation_id});
    });
    return http::ok({{"data", cost_type_json(*row)}});
  });
  app.router.del(kOrganisationTools + "/cost-types/{entryId}", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    const auto& id = req.param("entryId");
    app.db->transaction([&](db::Connection& tx) {
      if (!tx.query_one(sql::kCostTypeById, {id, access.organisation_id})) throw http::HttpError(404, "Cost type not found");
      // Deletion is refused while any budget code uses the type.
      if (tx.query_one(sql::kCostTypeInUse, {id}))
        throw http::HttpError(409, "This cost type is used by budget codes and cannot be deleted.");
      tx.exec(sql::kDeleteCostType, {id, access.organisation_id});
    });
    return http::ok({{"message", "Cost type deleted"}});
  });
  app.router.post(kOrganisationTools + "/cost-types/defaults", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    // Runs in one transaction, so a failure partway adds none of the defaults.
    app.db->transaction([&](db::Connection& tx) { make_default_types(tx, access.organisation_id); });
    return http::ok({{"message", "Default cost types created successfully"}});
  });

  // ---- cost codes
  app.router.post(kOrganisationTools + "/cost-codes", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    auto body = req.json();
    auto f = checked_cost_code(body);
    auto id = f.id.value_or(core::new_id());
    std::optional<db::Row> row;
    app.db->transaction([&](db::Connection& tx) {
      const auto& org = access.organisation_id;
      if (tx.query_one(sql::kCostCodeCodeTaken, {org, f.code, id}))
        throw http::ValidationError({{"code", {"Another cost code has the code " + f.code + "."}}}, kFormMessage);
      // Worked out before the insert; when the client chose the id, the cycle check in level_under
      // compares against that id.
      auto level = level_under(tx, org, f.parent, id);
      // A new code goes after every other unless its place is given.
      auto order = f.order.value_or(std::max<std::int64_t>(tx.query_one(sql::kLargestCostCodeOrder, {org})->integer("largest"), 0) + 1);
      try {
        tx.exec(sql::kInsertCostCode, {id, org, f.parent, f.code, f.name, f.description, level, order, core::now_text()});
      } catch (const db::UniqueViolation&) {
        throw http::HttpError(409, "The id is taken.");
      }
      row = tx.query_one(sql::kCostCodeById, {id, org});
    });
    return http::ok({{"data", cost_code_json(*row)}});
  });
  app.router.put(kOrganisationTools + "/cost-codes/{entryId}", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    auto body = req.json();
    auto f = checked_cost_code(body);
    const auto& id = req.param("entryId");
    std::optional<db::Row> row;
    app.db->transaction([&](db::Connection& tx) {
      const auto& org = access.organisation_id;
      auto current = tx.query_one(sql::kCostCodeById, {id, org});
      if (!current) throw http::HttpError(404, "Cost code not found");
      if (tx.query_one(sql::kCostCodeCodeTaken, {org, f.code, id}))
        throw http::ValidationError({{"code", {"Another cost code has the code " + f.code + "."}}}, kFormMessage);
      auto level = level_under(tx, org, f.parent, id);
      // Parent and level are always passed, so an update without parentCostCodeId gets level 1.
      tx.exec(sql::kUpdateCostCode, {f.code, f.name, f.description, f.parent, level, f.order.value_or(current->integer("sort_order")),
                                     core::now_text(), id, org});
      row = tx.query_one(sql::kCostCodeById, {id, org});
    });
    return http::ok({{"data", cost_code_json(*row)}});
  });
  // Moves many codes at once: each move names a code, its new order and, optionally, a new parent.
  app.router.put(kOrganisationTools + "/cost-codes/reorder", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    auto body = req.json();
    kit::Form form(body, kFormMessage);
    const auto* moves = form.list("costCodes", {.label = "Cost codes"});
    if (!moves && !form.faulted("costCodes")) form.fault("costCodes", "Send the cost codes to move.");
    struct MoveTo {
      std::string id;
      std::optional<std::string> parent;
      std::int64_t order;
    };
    std::vector<MoveTo> list;
    if (moves)
      for (std::size_t i = 0; i < moves->size(); ++i) {
        // A non-object entry is faulted under its index and skipped; the remaining entries are
        // still read.
        if (!(*moves)[i].is_object()) {
          form.fault("costCodes." + std::to_string(i), "Each move is an object.");
          continue;
        }
        kit::Form m((*moves)[i].as_object());
        auto id = m.id("id", {.label = "Id"});
        auto order = m.whole_number("order", {.label = "Order"});
        auto parent = m.id("parentCostCodeId", {.label = "Parent"});
        if (!id && !m.faulted("id")) m.fault("id", "Name the cost code.");
        if (!order && !m.faulted("order")) m.fault("order", "Give the order.");
        // The faults of each move are merged into the outer form under costCodes.{index}.
        form.include("costCodes." + std::to_string(i), m);
        // Only moves with both an id and an order are kept for writing.
        if (id && order) list.push_back({*id, parent, *order});
      }
    form.done();
    app.db->transaction([&](db::Connection& tx) {
      // Each code in the list is checked to exist in the organisation before any move is written,
      // so one unknown id changes nothing.
      const auto& org = access.organisation_id;
      auto now = core::now_text();
      // Parents first, so each level is worked out under the parent's new place.
      for (const auto& m : list)
        if (!tx.query_one(sql::kCostCodeById, {m.id, org})) throw http::HttpError(404, "Cost code not found");
      // This pass writes every new parent with a placeholder level of 1, so the cycle check in the
      // next pass walks the new links of all moved codes.
      for (const auto& m : list) tx.exec(sql::kMoveCostCode, {m.parent, std::int64_t(1), m.order, now, m.id, org});
      // This pass works out each level from its parent's stored level, in list order.
      for (const auto& m : list) tx.exec(sql::kMoveCostCode, {m.parent, level_under(tx, org, m.parent, m.id), m.order, now, m.id, org});
    });
    return http::ok({{"message", "Cost code hierarchy updated successfully"}});
  });
  app.router.del(kOrganisationTools + "/cost-codes/{entryId}", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    const auto& id = req.param("entryId");
    app.db->transaction([&](db::Connection& tx) {
      if (!tx.query_one(sql::kCostCodeById, {id, access.organisation_id})) throw http::HttpError(404, "Cost code not found");
      // The check covers the code and every code below it.
      if (tx.query_one(sql::kCostCodeTreeInUse, {id}))
        throw http::HttpError(409, "This cost code (or one below it) is used by budget codes and cannot be deleted.");
      // Codes below it go with it (the parent reference cascades).
      tx.exec(sql::kDeleteCostCode, {id, access.organisation_id});
    });
    return http::ok({{"message", "Cost code deleted"}});
  });
  app.router.post(kOrganisationTools + "/cost-codes/defaults", manage, [&app](http::Request& req) {
    auto access = kit::organisation(app, req);
    app.db->transaction([&](db::Connection& tx) { make_default_codes(tx, access.organisation_id); });
    return http::ok({{"message", "Default cost codes created successfully"}});
  });

  // ---- the project's switches
  app.router.get(kProjectTools, [&app](http::Request& req) {
    // Any project member may read the switches; the entries come from the host organisation's
    // catalogue.
    auto access = permissions::require_project_member(app, req, req.param("organisationId"), req.param("projectId"));
    auto db = app.db->acquire();
    const auto& org = access.host_organisation_id;
    return http::ok({{"costTypes", project_entries(*db, sql::kCostTypesOfProject, org, access.project_id, cost_type_json)},
                     {"costCodes", project_entries(*db, sql::kCostCodesOfProject, org, access.project_id, cost_code_json)},
                     {"canManage", access.is_host && access.may("can_manage_tools")}});
  });
  app.router.post(kProjectTools + "/activate", manage, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    require_host(access);
    auto body = req.json();
    // This form has no overall message, unlike the other forms in this file.
    kit::Form form(body);
    auto kind = form.choice("kind", {.label = "Kind"}, {"cost-type", "cost-code"});
    auto item = form.id("itemId", {.label = "Item"});
    auto active = form.boolean("isActive", {.label = "Active"});
    if (!kind && !form.faulted("kind")) form.fault("kind", "Say whether a cost type or a cost code is switched.");
    if (!item && !form.faulted("itemId")) form.fault("itemId", "Choose an entry.");
    if (!active && !form.faulted("isActive")) form.fault("isActive", "Say whether the entry is active.");
    form.done();
    // Anything other than "cost-type" is handled as a cost code.
    bool type = *kind == "cost-type";
    app.db->transaction([&](db::Connection& tx) {
      if (!tx.query_one(type ? sql::kCostTypeById : sql::kCostCodeById, {*item, access.host_organisation_id}))
        throw http::HttpError(404, "Entry not found");
      // Only switching off is checked against the project's data; switching on goes ahead without
      // that check.
      if (!*active && tx.query_one(type ? sql::kCostTypeUsedInProject : sql::kCostCodeUsedInProject, {access.project_id, *item}))
        throw http::HttpError(409, std::string("Cannot deactivate — project data references this ") +
                                       (type ? "cost type." : "cost code."));
      // kind is stored as sent, either "cost-type" or "cost-code".
      tx.exec(sql::kSetActive, {access.project_id, *kind, *item, *active});
    });
    return http::ok();
  });
}

}  // namespace vanoku::budget
