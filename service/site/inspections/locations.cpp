// The project's location tree (building, level, unit, room ...): read by every member who may view
// inspections, changed by those who manage them. A location in use by an inspection or a plan is
// kept.
#include <cctype>
#include <map>
#include <set>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/validate.hpp"
#include "site/inspections/records.hpp"
#include "site/inspections/routes.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;

namespace {

// The one name rule shared by creating and renaming a location.
const kit::Rule kName{.label = "Name", .max = 200, .end = "."};
// The most locations one import brings.
constexpr std::size_t kMaxImport = 5000;
// The most tiers that can be named.
constexpr std::size_t kMaxTiers = 20;

// Faults found while writing an import: the transaction is rolled back and the reply lists them.
struct ImportFaults {
  // Thrown from inside the import transaction so that it rolls back; the import route catches it
  // and replies 400 with every fault.
  std::vector<std::string> faults;
};

// Any member who may view inspections can list the tree, along with the tier names.
http::Response list_locations(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  LocationTree tree(*db, access.project_id);
  json::array data;
  for (const auto& r : tree.rows()) data.push_back(location_json(r, tree));
  return http::ok({{"data", std::move(data)}, {"locationTierNames", tier_names(*db, access.project_id)},
                   {"canManage", access.may("can_manage_inspections")}});
}

// Adds one location, at the top or under a parent in this project.
http::Response create_location(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", kName);
  auto parent = form.id("parentId", {.label = "Parent"});
  // Angle brackets are refused in names, as in rename and import.
  if (name.find_first_of("<>") != std::string::npos) form.fault("name", "Name must not contain < or >");
  form.done();
  return app.db->transaction([&](db::Connection& tx) {
    if (parent && !tx.query_one(sql::kLocationInProject, {*parent, access.project_id}))
      throw http::HttpError(404, "Parent location not found");
    // The count `n` of existing siblings becomes the new location's sort order, stored as text. A
    // top-level location is looked up with an empty parent id.
    auto count = tx.query_one(sql::kLastLocationSort, {access.project_id, parent.value_or("")});
    auto id = core::new_id();
    tx.exec(sql::kInsertLocation, {id, access.host_organisation_id, access.project_id, parent, name,
                                   std::to_string(count->integer("n")), core::now_text()});
    // The tree is read after the insert, so the reply's JSON includes the new location.
    LocationTree tree(tx, access.project_id);
    return http::ok({{"data", location_json(*tx.query_one(sql::kLocationInProject, {id, access.project_id}), tree)}});
  });
}

// Renames outside a transaction, then reads the row again for the reply.
http::Response rename_location(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", kName);
  if (name.find_first_of("<>") != std::string::npos) form.fault("name", "Name must not contain < or >");
  form.done();
  auto db = app.db->acquire();
  auto row = db->query_one(sql::kLocationInProject, {req.param("locationId"), access.project_id});
  if (!row) throw http::HttpError(404, "Location not found");
  db->exec(sql::kRenameLocation, {name, core::now_text(), row->text("id")});
  LocationTree tree(*db, access.project_id);
  return http::ok({{"data", location_json(*db->query_one(sql::kLocationInProject, {row->text("id"), access.project_id}), tree)}});
}

// The location goes with everything under it, deepest first.
http::Response delete_location(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  return app.db->transaction([&](db::Connection& tx) {
    if (!tx.query_one(sql::kLocationInProject, {req.param("locationId"), access.project_id}))
      throw http::HttpError(404, "Location not found");
    LocationTree tree(tx, access.project_id);
    // Every location in the subtree is checked before any is deleted, so one in use stops the
    // whole delete.
    auto doomed = tree.subtree(req.param("locationId"));
    for (const auto& id : doomed)
      if (tx.query_one(sql::kLocationInUse, {id}))
        throw http::HttpError(409, "\"" + tree.name(id) + "\" is used by inspections or plans and cannot be deleted.");
    // Walks the subtree in reverse, so children go before their parents.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) tx.exec(sql::kDeleteLocation, {*it});
    // The count includes the chosen location itself.
    return http::ok({{"data", {{"deleted", doomed.size()}}}});
  });
}

// A tree read from a spreadsheet (or drawings): each entry names its parent by the client id of an
// entry before it (or, when appending, by the id of a location already there). `replace` removes the
// tree first; locations used by inspections or plans keep it from being replaced. Nothing is written
// unless every entry is sound; the reply lists each fault.
http::Response import_locations(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  // With no `mode`, the import replaces the tree.
  auto mode = form.choice("mode", {.label = "Mode"}, {"replace", "append"}).value_or("replace");
  const auto* list = form.list("locations", {.label = "Locations"});
  if (!list && !form.faulted("locations")) form.fault("locations", "Send the locations to import");
  form.done();
  // `list` is set here, because the form refuses a body without it.
  if (list->size() > kMaxImport)
    throw http::HttpError(400, "At most " + std::to_string(kMaxImport) + " locations can be imported at once.");
  struct Entry {
    std::string client_id, name, sort_order;
    std::optional<std::string> parent;
  };
  std::vector<Entry> entries;
  std::vector<std::string> errors;
  std::set<std::string> client_ids;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& v = (*list)[i];
    // Messages number entries from 1, matching the spreadsheet rows the user sees.
    const auto at = "Location " + std::to_string(i + 1) + ": ";
    if (!v.is_object()) { errors.push_back(at + "must be an object"); continue; }
    const auto& o = v.as_object();
    // Numbers are accepted and turned into text, so `clientId: 7` becomes "7".
    auto text = [&](const char* key) -> std::optional<std::string> {
      const auto* f = o.if_contains(key);
      if (f && f->is_string()) return std::string(f->as_string());
      if (f && f->is_number()) return json::serialize(*f);
      return std::nullopt;
    };
    // With no sort order, the entry's position is used as text; the third entry gets "2".
    Entry e{text("clientId").value_or(""), text("name").value_or(""), text("sortOrder").value_or(std::to_string(i)), text("parentId")};
    while (!e.name.empty() && std::isspace(static_cast<unsigned char>(e.name.back()))) e.name.pop_back();
    while (!e.name.empty() && std::isspace(static_cast<unsigned char>(e.name.front()))) e.name.erase(e.name.begin());
    // Every entry is checked and every fault collected, so one reply lists them all.
    if (e.name.empty()) errors.push_back(at + "a name is required");
    else if (e.name.find_first_of("<>") != std::string::npos) errors.push_back(at + "\"" + e.name + "\" contains invalid characters (< or >)");
    else if (kit::characters(e.name) > 200) errors.push_back(at + "names must be at most 200 characters");
    if (e.client_id.empty()) errors.push_back(at + "a client id is required");
    else if (!client_ids.insert(e.client_id).second) errors.push_back(at + "the client id \"" + e.client_id + "\" is used twice");
    entries.push_back(std::move(e));
  }
  // The first fault becomes the message; the full list goes in `errors`.
  auto refused = [](std::vector<std::string> list) {
    json::array out;
    for (auto& e : list) out.push_back(json::string(e));
    auto message = list.empty() ? std::string("Import failed") : list.front();
    return http::Response::json(400, {{"success", false}, {"error", message}, {"message", message}, {"errors", std::move(out)}});
  };
  // Nothing is written when any entry is faulty.
  if (!errors.empty()) return refused(std::move(errors));
  return app.db->transaction([&](db::Connection& tx) {
    if (mode == "replace") {
      std::vector<std::string> used;
      for (const auto& r : tx.query(sql::kProjectLocationsInUse, {access.project_id}))
        used.push_back("\"" + r.text("name") + "\" is used by inspections or plans; append instead of replacing");
      // Returns before anything is deleted when any location is in use.
      if (!used.empty()) return refused(std::move(used));
      // Links to the locations are cleared before the locations themselves are deleted.
      tx.exec(sql::kUnlinkProjectLocations, {access.project_id});
      tx.exec(sql::kDeleteProjectLocations, {access.project_id});
    }
    std::map<std::string, std::string> ids;  // client id -> new id
    std::vector<std::string> faults;
    auto now = core::now_text();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      std::optional<std::string> parent;
      // A parent is looked up first among entries already written. When appending, it may also be
      // a location already in the project.
      if (e.parent && !e.parent->empty()) {
        if (auto it = ids.find(*e.parent); it != ids.end()) parent = it->second;
        else if (mode == "append" && tx.query_one(sql::kLocationInProject, {*e.parent, access.project_id})) parent = e.parent;
        else {
          // Because `ids` holds only earlier entries, a parent placed later in the list lands
          // here. The loop goes on to collect every such fault.
          faults.push_back("Location " + std::to_string(i + 1) + ": \"" + e.name + "\" names a parent that comes later or does not exist");
          continue;
        }
      }
      auto id = core::new_id();
      tx.exec(sql::kInsertLocation, {id, access.host_organisation_id, access.project_id, parent, e.name, e.sort_order, now});
      ids[e.client_id] = id;
    }
    // Throwing rolls back the inserts and, for a replace, the deletion of the old tree.
    if (!faults.empty()) throw ImportFaults{std::move(faults)};
    return http::ok({{"data", {{"imported", static_cast<std::int64_t>(entries.size())}}}});
  });
}

// The names of the tree's tiers, one per depth ("Building", "Level", "Unit"); a blank entry falls
// back to "Tier N" on the screens. Kept as sent, each name trimmed.
http::Response save_tier_names(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body);
  const auto* list = form.list("tierNames", {.label = "Tier names"});
  if (!list && !form.faulted("tierNames")) form.fault("tierNames", "Send the tier names");
  json::array names;
  if (list) {
    // Too many names is a fault, but the loop still checks each name.
    if (list->size() > kMaxTiers) form.fault("tierNames", "At most " + std::to_string(kMaxTiers) + " tiers can be named");
    for (const auto& v : *list) {
      // Null is accepted and stored as a blank name.
      if (!v.is_string() && !v.is_null()) { form.fault("tierNames", "Each tier name must be text"); break; }
      std::string name = v.is_string() ? std::string(v.as_string()) : "";
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
      if (kit::characters(name) > 100) { form.fault("tierNames", "Tier names must be at most 100 characters"); break; }
      names.push_back(json::string(name));
    }
  }
  form.done();
  auto db = app.db->acquire();
  // The names are stored as one JSON array text on the project.
  db->exec(sql::kSetProjectTierNames, {json::serialize(names), access.project_id});
  return http::ok({{"data", {{"tierNames", std::move(names)}}}});
}

}  // namespace

// Reading needs view permission; every change, including import and tier names, needs manage
// permission.
void register_location_routes(App& app) {
  const auto manage = http::permission("can_manage_inspections");
  app.router.get(kLocations, http::permission("can_view_inspections"), [&app](http::Request& req) { return list_locations(app, req); });
  app.router.post(kLocations, manage, [&app](http::Request& req) { return create_location(app, req); });
  app.router.patch(kLocations + "/{locationId}", manage, [&app](http::Request& req) { return rename_location(app, req); });
  app.router.del(kLocations + "/{locationId}", manage, [&app](http::Request& req) { return delete_location(app, req); });
  app.router.patch("/api/project/{organisationId}/{projectId}/settings/tier-names", manage,
                   [&app](http::Request& req) { return save_tier_names(app, req); });
  app.router.post(kLocations + "/import", manage, [&app](http::Request& req) {
    try {
      return import_locations(app, req);
    } catch (ImportFaults& f) {
      json::array out;
      for (auto& e : f.faults) out.push_back(json::string(e));
      return http::Response::json(400, {{"success", false}, {"error", f.faults.front()}, {"message", f.faults.front()},
                                        {"errors", std::move(out)}});
    }
  });
}

}  // namespace vanoku::inspections
