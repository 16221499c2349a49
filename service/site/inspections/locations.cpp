// The project's location tree (building, level, unit, room ...): read by every member who may view
// inspections, changed by those who manage them. A location in use by an inspection or a plan is
// kept.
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

const kit::Rule kName{.label = "Name", .max = 200, .end = "."};

http::Response list_locations(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  LocationTree tree(*db, access.project_id);
  json::array data;
  for (const auto& r : tree.rows()) data.push_back(location_json(r, tree));
  return http::ok({{"data", std::move(data)}, {"canManage", access.may("can_manage_inspections")}});
}

http::Response create_location(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", kName);
  auto parent = form.id("parentId", {.label = "Parent"});
  if (name.find_first_of("<>") != std::string::npos) form.fault("name", "Name must not contain < or >");
  form.done();
  return app.db->transaction([&](db::Connection& tx) {
    if (parent && !tx.query_one(sql::kLocationInProject, {*parent, access.project_id}))
      throw http::HttpError(404, "Parent location not found");
    auto count = tx.query_one(sql::kLastLocationSort, {access.project_id, parent.value_or("")});
    auto id = core::new_id();
    tx.exec(sql::kInsertLocation, {id, access.host_organisation_id, access.project_id, parent, name,
                                   std::to_string(count->integer("n")), core::now_text()});
    LocationTree tree(tx, access.project_id);
    return http::ok({{"data", location_json(*tx.query_one(sql::kLocationInProject, {id, access.project_id}), tree)}});
  });
}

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
    auto doomed = tree.subtree(req.param("locationId"));
    for (const auto& id : doomed)
      if (tx.query_one(sql::kLocationInUse, {id}))
        throw http::HttpError(409, "\"" + tree.name(id) + "\" is used by inspections or plans and cannot be deleted.");
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) tx.exec(sql::kDeleteLocation, {*it});
    return http::ok({{"data", {{"deleted", doomed.size()}}}});
  });
}

}  // namespace

void register_location_routes(App& app) {
  const auto manage = http::permission("can_manage_inspections");
  app.router.get(kLocations, http::permission("can_view_inspections"), [&app](http::Request& req) { return list_locations(app, req); });
  app.router.post(kLocations, manage, [&app](http::Request& req) { return create_location(app, req); });
  app.router.patch(kLocations + "/{locationId}", manage, [&app](http::Request& req) { return rename_location(app, req); });
  app.router.del(kLocations + "/{locationId}", manage, [&app](http::Request& req) { return delete_location(app, req); });
}

}  // namespace vanoku::inspections
