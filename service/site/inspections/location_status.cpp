// The locations screen: every location of the project with how its inspections stand, counted over
// the location and everything under it (so a building sums its levels and a level its units), and
// for one chosen location the inspections run there and the planned work still due. A template
// narrows every count to its inspections.
//
// A location's cell status: `passed` when it has inspections, all completed or closed, with no
// failed item and no open observation; `has_issues` when any has a failed item or an open
// observation; `in_progress` when some are still being answered; `none` without inspections.
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "site/inspections/records.hpp"
#include "site/inspections/routes.hpp"
#include "site/inspections/schedule.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;
using context::nullable;

namespace {

struct Tally {
  std::int64_t total = 0, completed = 0, in_progress = 0, failed_items = 0, open_observations = 0;
};

std::string cell_status(const Tally& t) {
  if (t.total == 0) return "none";
  if (t.failed_items > 0 || t.open_observations > 0) return "has_issues";
  if (t.completed == t.total) return "passed";
  return "in_progress";
}

http::Response location_status(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  auto today = project_today(*db, access.project_id);
  LocationTree tree(*db, access.project_id);
  auto view = req.query("view").value_or("browse") == "elevation" ? std::string("elevation") : std::string("browse");

  json::array templates;
  std::optional<std::string> chosen_template;
  auto wanted_template = req.query("template").value_or("");
  for (const auto& t : db->query(sql::kProjectTemplates, {access.project_id, access.host_organisation_id})) {
    templates.push_back({{"id", t.text("id")}, {"name", t.text("name")}});
    if (t.text("id") == wanted_template) chosen_template = wanted_template;
  }
  if (!wanted_template.empty() && !chosen_template) throw http::HttpError(404, "Template not found");
  std::optional<std::string> chosen;
  if (auto loc = req.query("loc"); loc && !loc->empty()) {
    if (!tree.has(*loc)) throw http::HttpError(404, "Location not found");
    chosen = *loc;
  }

  std::map<std::string, std::optional<std::string>> parent;
  for (const auto& r : tree.rows()) parent[r.text("id")] = r.optional_text("parent_id");
  // Each inspection counts at its location and at every ancestor of it.
  std::map<std::string, Tally> tallies;
  std::set<std::string> under_chosen;
  if (chosen)
    for (const auto& id : tree.subtree(*chosen)) under_chosen.insert(id);
  json::array inspections;
  for (const auto& i : db->query(sql::kLocatedInspections, {access.project_id, chosen_template.value_or("")})) {
    auto status = i.text("status");
    std::optional<std::string> at = i.text("location_id");
    for (std::size_t hops = 0; at && parent.count(*at) && hops < 100; ++hops, at = parent[*at]) {
      auto& t = tallies[*at];
      ++t.total;
      if (status == "in_progress") ++t.in_progress;
      else ++t.completed;
      t.failed_items += i.integer("items_failed");
      t.open_observations += i.integer("open_observations");
    }
    if (under_chosen.count(i.text("location_id"))) inspections.push_back(inspection_json(*db, i, tree, today));
  }

  json::array locations;
  for (const auto& r : tree.rows()) {
    auto o = location_json(r, tree);
    std::int64_t depth = 0;
    for (auto p = r.optional_text("parent_id"); p && parent.count(*p) && depth < 100; p = parent[*p]) ++depth;
    const auto& t = tallies[r.text("id")];
    o["depth"] = depth;
    o["total"] = t.total;
    o["completed"] = t.completed;
    o["inProgress"] = t.in_progress;
    o["failedItems"] = t.failed_items;
    o["openObservations"] = t.open_observations;
    o["cellStatus"] = cell_status(t);
    locations.push_back(std::move(o));
  }

  // Planned work not started yet at the chosen location or under it.
  json::array due;
  if (chosen)
    for (const auto& plan : db->query(sql::kProjectPlans, {access.project_id})) {
      if (!plan.boolean("is_active") || (chosen_template && plan.text("template_id") != *chosen_template)) continue;
      for (const auto& d : plan_due_work(*db, plan, today)) {
        if (!d.location_id || !under_chosen.count(*d.location_id)) continue;
        due.push_back({{"planId", d.plan_id},
                       {"planName", d.plan_name},
                       {"templateName", d.template_name},
                       {"locationId", *d.location_id},
                       {"locationBreadcrumb", tree.breadcrumb(d.location_id)},
                       {"dueDate", nullable(d.due_date)},
                       {"isOverdue", is_overdue(d.due_date, today)}});
      }
    }

  return http::ok({{"view", view},
                   {"template", nullable(chosen_template)},
                   {"loc", nullable(chosen)},
                   {"today", today},
                   {"locations", std::move(locations)},
                   {"templates", std::move(templates)},
                   {"inspections", std::move(inspections)},
                   {"dueWork", std::move(due)},
                   {"locationTierNames", tier_names(*db, access.project_id)},
                   {"canExecute", access.may("can_execute_inspections")},
                   {"canManage", access.may("can_manage_inspections")}});
}

}  // namespace

void register_location_status_routes(App& app) {
  app.router.get(kBase + "/locations", http::permission("can_view_inspections"),
                 [&app](http::Request& req) { return location_status(app, req); });
}

}  // namespace vanoku::inspections
