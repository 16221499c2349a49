// The module's dashboard and the work a user's organisation contributes. The dashboard counts the
// project's inspections by status, puts planned work on a calendar (done, running, overdue, due
// today or later, by the project's calendar), shows how far each building is inspected and how
// well each recurring plan kept its recent periods.
#include <algorithm>
#include <cmath>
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

// How many recent periods a recurring plan's streak shows.
constexpr std::size_t kStreakPeriods = 8;

// Rounds half away from zero through lround and answers 0 for an empty whole. 2 of 3 gives 67, 1
// of 8 gives 13 (12.5 rounded up), and 0 of 0 gives 0.
int percent(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0 : int(std::lround(double(part) * 100.0 / double(whole)));
}

// The statuses that count as done for building progress.
bool done(const std::string& status) { return status == "completed" || status == "closed"; }

// Each top-level location (a building) with how many of the inspections under it are done.
json::array building_progress(const LocationTree& tree, const db::Rows& inspections) {
  json::array out;
  for (const auto& top : tree.rows()) {
    if (!top.is_null("parent_id")) continue;
    auto under = tree.subtree(top.text("id"));
    std::set<std::string> ids(under.begin(), under.end());
    std::int64_t total = 0, completed = 0;
    for (const auto& i : inspections) {
      auto l = i.optional_text("location_id");
      if (!l || !ids.count(*l)) continue;
      ++total;
      if (done(i.text("status"))) ++completed;
    }
    out.push_back({{"locationId", top.text("id")}, {"name", top.text("name")}, {"total", total},
                   {"completed", completed}, {"percentage", percent(completed, total)}});
  }
  return out;
}

// A recurring plan's last periods up to today, each kept ("✓", with the inspection) or missed.
json::object streak(db::Connection& db, const db::Row& plan, const std::string& today) {
  // due_dates gives the plan's due dates up to today, and only the last eight stay, so ten dates
  // lose the first two.
  auto periods = due_dates(plan_recurrence(plan), today);
  if (periods.size() > kStreakPeriods) periods.erase(periods.begin(), periods.end() - kStreakPeriods);
  std::map<std::string, std::string> by_due;
  for (const auto& i : db.query(sql::kPlanInspections, {plan.text("id")}))
    if (auto due = i.optional_text("due_date")) by_due.emplace(*due, i.text("id"));
  json::array cells;
  std::int64_t kept = 0;
  // Compliance is kept periods over periods shown: 6 kept of 8 gives 75, and a plan with no
  // periods yet gives 0.
  for (const auto& p : periods) {
    auto it = by_due.find(p);
    bool ok = it != by_due.end();
    kept += ok;
    cells.push_back({{"dueDate", p}, {"kept", ok}, {"inspectionId", ok ? json::value(it->second) : json::value(nullptr)}});
  }
  return {{"planId", plan.text("id")},
          {"planName", plan.text("name")},
          {"frequency", plan.optional_text("frequency").value_or("")},
          {"periods", std::move(cells)},
          {"compliancePercent", percent(kept, std::int64_t(periods.size()))}};
}

http::Response dashboard(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  // The project's today drives both the plans' due work and the streaks, so both use the same
  // date.
  auto today = project_today(*db, access.project_id);
  LocationTree tree(*db, access.project_id);
  auto inspections = db->query(sql::kProjectInspections, {access.project_id});
  std::int64_t in_progress = 0, completed = 0, closed = 0, active_plans = 0;
  json::array calendar, streaks;
  for (const auto& i : inspections) {
    auto status = i.text("status");
    (status == "in_progress" ? in_progress : status == "completed" ? completed : closed)++;
    // Only inspections that belong to a plan and carry a due date reach the calendar; the counts
    // above include all of them.
    if (i.is_null("plan_id") || i.is_null("due_date")) continue;
    calendar.push_back({{"planId", i.text("plan_id")}, {"planName", nullable(i.optional_text("plan_name"))},
                        {"dueDate", i.text("due_date")}, {"inspectionStatus", status}, {"inspectionId", i.text("id")},
                        {"locationBreadcrumb", tree.breadcrumb(i.optional_text("location_id"))}});
  }
  for (const auto& plan : db->query(sql::kProjectPlans, {access.project_id})) {
    // Inactive plans add no calendar entries or streaks and are not counted in activePlans.
    if (!plan.boolean("is_active")) continue;
    ++active_plans;
    // Work still due from plan_due_work is added without an inspection id or status, and only when
    // it has a due date.
    for (const auto& d : plan_due_work(*db, plan, today))
      if (d.due_date)
        calendar.push_back({{"planId", d.plan_id}, {"planName", d.plan_name}, {"dueDate", *d.due_date},
                            {"inspectionStatus", nullptr}, {"inspectionId", nullptr},
                            {"locationBreadcrumb", tree.breadcrumb(d.location_id)}});
    // Streaks are built only for frequency plans that have a start date.
    if (plan.text("plan_type") == "frequency" && !plan.is_null("start_date")) streaks.push_back(streak(*db, plan, today));
  }
  json::array templates, locations;
  for (const auto& t : db->query(sql::kProjectTemplates, {access.project_id, access.host_organisation_id}))
    templates.push_back({{"id", t.text("id")}, {"name", t.text("name")}});
  for (const auto& l : tree.rows()) locations.push_back(location_json(l, tree));
  // totalIssuesOpen is always 0 here.
  return http::ok({{"stats", {{"inProgress", in_progress}, {"completed", completed}, {"closed", closed},
                              {"activePlans", active_plans}, {"totalIssuesOpen", 0}}},
                   {"today", today},
                   {"calendarItems", std::move(calendar)},
                   {"buildingProgress", building_progress(tree, inspections)},
                   {"recurringStreaks", std::move(streaks)},
                   // Observation trends and their assignees come with the observations register.
                   {"issueTrends", json::array()},
                   {"topAssignedOrgs", json::array()},
                   {"canExecute", access.may("can_execute_inspections")},
                   {"canManage", access.may("can_manage_inspections")},
                   {"adHocTemplates", std::move(templates)},
                   {"adHocLocations", std::move(locations)}});
}

// Items of the project's inspections that the user's organisation is responsible for: still to
// answer, answered while the inspection runs, and settled once it is completed or closed.
http::Response my_items(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  LocationTree tree(*db, access.project_id);
  // All three groups are present in the reply even when empty.
  json::object groups{{"pending", json::array()}, {"submitted", json::array()}, {"reviewed", json::array()}};
  for (const auto& r : db->query(sql::kOrganisationItems, {access.project_id, access.organisation_id})) {
    json::object o{{"id", r.text("id")},
                   {"inspectionId", r.text("inspection_id")},
                   {"inspectionName", r.optional_text("inspection_name").value_or(r.text("template_name"))},
                   {"inspectionStatus", r.text("status")},
                   {"label", r.text("label")},
                   {"type", r.text("type")},
                   {"result", nullable(r.optional_text("result"))},
                   {"value", nullable(r.optional_text("value"))},
                   {"locationBreadcrumb", tree.breadcrumb(r.optional_text("location_id"))}};
    // Any status other than in_progress files the item as reviewed. Within a running inspection,
    // answered(r) decides between submitted and pending.
    const char* group = r.text("status") != "in_progress" ? "reviewed" : answered(r) ? "submitted" : "pending";
    groups[group].as_array().push_back(std::move(o));
  }
  return http::ok({{"items", std::move(groups)}, {"canExecute", access.may("can_execute_inspections")}});
}

}  // namespace

// Both routes need can_view_inspections; rights to act are only reported back as canExecute and
// canManage.
void register_dashboard_routes(App& app) {
  const auto view = http::permission("can_view_inspections");
  app.router.get(kBase + "/dashboard", view, [&app](http::Request& req) { return dashboard(app, req); });
  app.router.get(kBase + "/my-items", view, [&app](http::Request& req) { return my_items(app, req); });
}

}  // namespace vanoku::inspections
