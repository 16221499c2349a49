// Inspection plans: which template is run where and when. A frequency plan falls due once per
// period (schedule.hpp); a location-based plan once per matching location, on the date set for it;
// a one-off plan once at its location. The service expands the plans into the user's due work,
// grouped as overdue, due today, upcoming and available, all by the project's calendar.
#include <algorithm>
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "site/inspections/records.hpp"
#include "site/inspections/routes.hpp"
#include "site/inspections/schedule.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;
using context::nullable;

namespace {

// How far ahead due work shows as upcoming.
constexpr int kUpcomingDays = 14;

// Pairs each response key with its plan-row column and the conversion it needs. plan_json renders
// every plan through this shape, so each row it receives must carry template_name and
// matching_location_count alongside the plan's own columns.
const kit::RowShape kPlanShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"projectId", "project_id"},
    {"templateId", "template_id"},
    {"templateName", "template_name"},
    {"name", "name"},
    {"planType", "plan_type"},
    {"frequency", "frequency", kit::nullable},
    {"dayOfWeek", "day_of_week", kit::nullable_integer},
    {"startDate", "start_date", kit::nullable},
    {"endDate", "end_date", kit::nullable},
    {"locationId", "location_id", kit::nullable},
    {"inspectorOrgId", "inspector_org_id"},
    {"defaultInspectorId", "default_inspector_id", kit::nullable},
    {"submissionMode", "submission_mode"},
    {"isActive", "is_active", kit::boolean},
    {"matchingLocationCount", "matching_location_count", kit::integer},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

// A missing frequency falls back to "weekly" and a missing start date becomes an empty string; the
// end date stays optional. day_of_week is set only when the column is non-null. Both callers
// return early when start_date is null, so the empty-string start is never used by them.
Recurrence recurrence_of(const db::Row& plan) {
  Recurrence r{plan.optional_text("frequency").value_or("weekly"), std::nullopt, plan.optional_text("start_date").value_or(""),
               plan.optional_text("end_date")};
  if (auto d = plan.optional_integer("day_of_week")) r.day_of_week = int(*d);
  return r;
}

// The due dates already answered by an inspection of the plan at the location (any location for "").
std::set<std::string> answered_dates(db::Connection& db, const std::string& plan_id, const std::optional<std::string>& location) {
  std::set<std::string> out;
  // A null location filter matches inspections at every location. An inspection with a null
  // due_date adds "" to the set, which never equals a real due date.
  for (const auto& i : db.query(sql::kPlanInspections, {plan_id}))
    if (!location || i.optional_text("location_id") == location) out.insert(i.optional_text("due_date").value_or(""));
  return out;
}

// Runs the same query as answered_dates but stops at the first match. For one-off and
// location-based plans, any inspection counts as done here, whatever its status or due date.
bool has_inspection(db::Connection& db, const std::string& plan_id, const std::optional<std::string>& location) {
  for (const auto& i : db.query(sql::kPlanInspections, {plan_id}))
    if (!location || i.optional_text("location_id") == location) return true;
  return false;
}

// Returns the due date stored for this plan at this location. It returns nullopt when no location
// is given, when no row names the location, or when the row's date is null; plan_due_work then
// lists the work as undated. save_due_dates keeps at most one row per location, so the first match
// is the only one.
std::optional<std::string> set_due_date(db::Connection& db, const std::string& plan_id, const std::optional<std::string>& location) {
  if (!location) return std::nullopt;
  for (const auto& d : db.query(sql::kPlanDueDates, {plan_id}))
    if (d.text("location_id") == *location) return d.optional_text("due_date");
  return std::nullopt;
}

}  // namespace

// Public wrapper so other files can build the same Recurrence that scheduling here uses.
Recurrence plan_recurrence(const db::Row& plan) { return recurrence_of(plan); }

// Expands one plan into the work still owed on it. A frequency plan yields at most one entry, and
// only when its current due date falls within kUpcomingDays of today. Overdue dates always pass
// that test. For example, with today as day 0, a due date on day 14 is listed and one on day 15 is
// not.
std::vector<Due> plan_due_work(db::Connection& db, const db::Row& plan, const std::string& today) {
  std::vector<Due> out;
  Due base{plan.text("id"), plan.text("name"), plan.text("template_name"), std::nullopt, std::nullopt, 0};
  const auto type = plan.text("plan_type");
  if (type == "frequency") {
    if (plan.is_null("start_date")) return out;
    base.location_id = plan.optional_text("location_id");
    if (auto due = current_due_date(db, plan, base.location_id, today); due && *due <= add_days(today, kUpcomingDays)) {
      base.due_date = due;
      out.push_back(base);
    }
  } else if (type == "one_off") {
    base.location_id = plan.optional_text("location_id");
    // A one-off plan is done once any inspection of the plan exists at any location, so it
    // vanishes from due work after its first run. Its date comes from the due-date row for the
    // plan's own location.
    if (!has_inspection(db, plan.text("id"), std::nullopt)) {
      base.due_date = set_due_date(db, plan.text("id"), base.location_id);
      out.push_back(base);
    }
  } else {
    // Any plan type other than frequency and one_off is treated as location-based. It yields one
    // entry per matching location that has no inspection yet, each dated by that location's
    // due-date row.
    for (const auto& l : db.query(sql::kPlanLocations, {plan.text("id")})) {
      auto location = l.optional_text("location_id");
      if (has_inspection(db, plan.text("id"), location)) continue;
      Due d = base;
      d.location_id = location;
      d.due_date = set_due_date(db, plan.text("id"), location);
      out.push_back(d);
    }
  }
  return out;
}

namespace {

// ---- Editing

struct PlanFields {
  // Plan fields after validation and normalisation by checked_plan, ready for the insert or update
  // statements in save_plan.
  std::string name, template_id, plan_type, inspector_org_id, submission_mode;
  std::optional<std::string> frequency, start_date, end_date, location_id, default_inspector_id;
  std::optional<std::int64_t> day_of_week;
  bool is_active = true;
  std::vector<std::string> matching_location_ids;
};

// Faults pile up on the Form rather than failing at the first one, so the caller sees every bad
// field at once. The dereferences of name and tmpl at the end rely on form.done() ending the
// request whenever a fault was recorded.
PlanFields checked_plan(const json::object& body, const permissions::ProjectAccess& access) {
  kit::Form form(body, "Please fill in all required fields.");
  PlanFields p;
  auto name = form.text("name", {.label = "Name", .max = 200, .end = "."});
  if (!name && !form.faulted("name")) form.fault("name", "Plan name is required");
  auto tmpl = form.id("templateId", {.label = "Template"});
  if (!tmpl && !form.faulted("templateId")) form.fault("templateId", "Please select a template");
  // An absent plan type means "frequency", so a body without planType gets the frequency checks
  // below.
  p.plan_type = form.choice("planType", {.label = "Plan type"}, {"location_based", "frequency", "one_off"}).value_or("frequency");
  p.frequency = form.choice("frequency", {.label = "Frequency"},
                            {"daily", "weekly", "fortnightly", "monthly", "quarterly", "six_monthly", "annually"});
  p.day_of_week = form.whole_number("dayOfWeek", {.label = "Day of week"});
  p.start_date = form.date("startDate", {.label = "Start date"});
  p.end_date = form.date("endDate", {.label = "End date"});
  p.location_id = form.id("locationId", {.label = "Location"});
  // When no inspector organisation is sent, it falls back to the caller's own organisation from
  // the project access.
  p.inspector_org_id = form.id("inspectorOrgId", {.label = "Inspector organisation"}).value_or(access.organisation_id);
  p.default_inspector_id = form.id("defaultInspectorId", {.label = "Default inspector"});
  p.submission_mode = form.choice("submissionMode", {.label = "Submission mode"}, {"shared", "per_inspector"}).value_or("shared");
  p.is_active = form.boolean("isActive", {.label = "Active"}).value_or(true);
  if (const auto* ids = form.list("matchingLocationIds", {.label = "Matching locations"}))
    for (const auto& v : *ids)
      if (v.is_string()) p.matching_location_ids.emplace_back(v.as_string());
  if (p.plan_type == "frequency") {
    if (!p.frequency && !form.faulted("frequency")) form.fault("frequency", "Please select a frequency");
    if (!p.start_date && !form.faulted("startDate")) form.fault("startDate", "Start date is required for frequency plans");
    // day_of_week uses 0 for Sunday through 6 for Saturday. This range check runs only for
    // frequency plans.
    if (p.day_of_week && (*p.day_of_week < 0 || *p.day_of_week > 6)) form.fault("dayOfWeek", "Day of week must be 0 (Sunday) to 6 (Saturday)");
    if (p.start_date && p.end_date && *p.end_date < *p.start_date) form.fault("endDate", "End date must not be before the start date");
    // A day of week only has meaning for weekly and fortnightly plans. It is also dropped when
    // frequency is missing, since nullopt compares unequal to both strings.
    if (p.frequency != "weekly" && p.frequency != "fortnightly") p.day_of_week.reset();
  } else {
    // Plans that are not frequency plans carry no schedule. Their frequency, day and date range
    // are cleared even if the body sent them.
    p.frequency.reset(), p.day_of_week.reset(), p.start_date.reset(), p.end_date.reset();
    if (p.plan_type == "one_off" && !p.location_id && !form.faulted("locationId"))
      form.fault("locationId", "Please select a location for one-off plans");
    // Location-based plans take their locations from matchingLocationIds, so a single locationId
    // is discarded.
    if (p.plan_type == "location_based") p.location_id.reset();
  }
  // Only location-based plans keep matching locations. For any other type the list is empty, so
  // write_locations in save_plan removes every stored plan location.
  if (p.plan_type != "location_based") p.matching_location_ids.clear();
  form.done();
  p.name = *name;
  p.template_id = *tmpl;
  return p;
}

// Runs inside the save transaction and throws a ValidationError for the first bad reference. The
// template must be runnable within this project for the host organisation. Every location must
// belong to the project, and the default inspector must be a project member.
void check_references(db::Connection& tx, const permissions::ProjectAccess& access, const PlanFields& p) {
  if (!tx.query_one(sql::kRunnableTemplate, {p.template_id, access.project_id, access.host_organisation_id}))
    throw http::ValidationError({{"templateId", {"Please select a template"}}});
  auto location_known = [&](const std::string& id) { return tx.query_one(sql::kLocationInProject, {id, access.project_id}).has_value(); };
  if (p.location_id && !location_known(*p.location_id)) throw http::ValidationError({{"locationId", {"Location not found"}}});
  for (const auto& id : p.matching_location_ids)
    if (!location_known(id)) throw http::ValidationError({{"matchingLocationIds", {"Location not found"}}});
  if (p.default_inspector_id && !tx.query_one(sql::kProjectMember, {access.project_id, *p.default_inspector_id}))
    throw http::ValidationError({{"defaultInspectorId", {"The default inspector must be a member of this project"}}});
}

// Replaces the plan's whole location set. An empty list leaves none, and repeated ids are inserted
// once, keeping the first occurrence.
void write_locations(db::Connection& tx, const std::string& plan_id, const std::vector<std::string>& ids) {
  tx.exec(sql::kClearPlanLocations, {plan_id});
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) tx.exec(sql::kInsertPlanLocation, {plan_id, id, core::now_text()});
}

// Adds computed fields on top of kPlanShape: the location breadcrumb, the owner's name, the
// matching location ids, and the next due date taken from plan_due_work.
json::object plan_json(db::Connection& db, const db::Row& plan, const LocationTree& tree, const std::string& today) {
  auto o = kit::to_json(plan, kPlanShape);
  o["locationName"] = tree.breadcrumb(plan.optional_text("location_id"));
  o["ownerName"] = user_name(db, plan.text("owner_id"));
  json::array ids;
  for (const auto& l : db.query(sql::kPlanLocations, {plan.text("id")})) ids.push_back(json::string(l.text("location_id")));
  o["matchingLocationIds"] = std::move(ids);
  std::optional<std::string> next;
  bool overdue = false;
  // Inactive plans report no next due date and are never overdue. Undated due work is skipped.
  // isOverdue is updated only when an entry becomes the new earliest date.
  if (plan.boolean("is_active"))
    for (const auto& d : plan_due_work(db, plan, today))
      if (d.due_date && (!next || *d.due_date < *next)) next = d.due_date, overdue = overdue || is_overdue(d.due_date, today);
  o["nextDueDate"] = nullable(next);
  o["isOverdue"] = overdue;
  return o;
}

// The lookup is scoped to the caller's project. A plan from another project gets the same 404 as
// one that does not exist.
db::Row load_plan(db::Connection& db, const permissions::ProjectAccess& access, const std::string& id) {
  auto row = db.query_one(sql::kPlanInProject, {id, access.project_id});
  if (!row) throw http::HttpError(404, "Plan not found");
  return *row;
}

// Shared by POST (creating) and PATCH. Full saves validate the body before opening the transaction
// and rewrite every plan field.
http::Response save_plan(App& app, http::Request& req, bool creating) {
  auto access = kit::project(app, req);
  auto body = req.json();
  const auto& user = req.require_user();
  // A PATCH of `isActive` alone switches the plan on or off.
  if (!creating && body.size() == 1 && body.contains("isActive")) {
    // This shortcut skips checked_plan and the reference checks, so no other stored field changes.
    // A null isActive is stored as true.
    kit::Form form(body);
    auto active = form.boolean("isActive", {.label = "Active"});
    form.done();
    auto db = app.db->acquire();
    auto plan = load_plan(*db, access, req.param("planId"));
    db->exec(sql::kSetPlanActive, {active.value_or(true), core::now_text(), plan.text("id")});
    return http::ok({{"data", {{"isActive", active.value_or(true)}}}});
  }
  // Validation runs outside the transaction, so a malformed body fails before any database work
  // begins.
  auto p = checked_plan(body, access);
  return app.db->transaction([&](db::Connection& tx) {
    check_references(tx, access, p);
    auto now = core::now_text();
    std::string id;
    if (creating) {
      id = core::new_id();
      tx.exec(sql::kInsertPlan, {id, access.host_organisation_id, access.project_id, p.template_id, p.name, p.plan_type,
                                 p.frequency, p.day_of_week, p.start_date, p.end_date, p.location_id, p.inspector_org_id,
                                 p.default_inspector_id, p.submission_mode, p.is_active, user.id, now});
    } else {
      // Loading first confirms that the plan belongs to this project before the update touches it.
      id = load_plan(tx, access, req.param("planId")).text("id");
      tx.exec(sql::kUpdatePlan, {p.template_id, p.name, p.plan_type, p.frequency, p.day_of_week, p.start_date, p.end_date,
                                 p.location_id, p.inspector_org_id, p.default_inspector_id, p.submission_mode, p.is_active,
                                 now, id});
    }
    // Runs on both create and update. A plan that is not location-based therefore always ends up
    // with no plan locations.
    write_locations(tx, id, p.matching_location_ids);
    LocationTree tree(tx, access.project_id);
    // The plan is reloaded after writing, so the response shows the stored row, including its
    // joined and counted columns.
    return http::ok({{"data", plan_json(tx, load_plan(tx, access, id), tree, project_today(tx, access.project_id))}});
  });
}

// PUT semantics: the sent list replaces every due-date row of the plan. Entries are validated
// before the transaction; coverage of each location is checked inside it.
http::Response save_due_dates(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body);
  const auto* list = form.list("dueDates", {.label = "Due dates"});
  if (!list && !form.faulted("dueDates")) form.fault("dueDates", "Send the due dates");
  struct Entry {
    std::string location_id;
    std::optional<std::string> due_date, task;
    std::int64_t offset = 0;
  };
  std::vector<Entry> entries;
  if (list)
    for (const auto& v : *list) {
      // A non-object entry records one fault and stops parsing the rest of the list.
      if (!v.is_object()) { form.fault("dueDates", "Each due date must be an object"); break; }
      kit::Form entry(v.as_object());
      // A missing location id becomes "" so the entry can still be built; the fault recorded on
      // the next line rejects it at done().
      Entry e{entry.id("locationId", {.label = "Location"}).value_or(""), entry.date("dueDate", {.label = "Due date"}),
              entry.id("programTaskId", {.label = "Program task"}), entry.whole_number("offsetDays", {.label = "Offset"}).value_or(0)};
      if (e.location_id.empty()) entry.fault("locationId", "Name the location");
      // Folds this entry's faults into the outer form under "dueDates".
      form.include("dueDates", entry);
      entries.push_back(std::move(e));
    }
  form.done();
  return app.db->transaction([&](db::Connection& tx) {
    auto plan = load_plan(tx, access, req.param("planId"));
    std::set<std::string> matching;
    // A plan covers its matching locations plus its own single location, if it has one.
    for (const auto& l : tx.query(sql::kPlanLocations, {plan.text("id")})) matching.insert(l.text("location_id"));
    if (auto l = plan.optional_text("location_id")) matching.insert(*l);
    // Existing rows are removed before the new ones are inserted, so any location not in the list
    // loses its due date.
    tx.exec(sql::kClearPlanDueDates, {plan.text("id")});
    auto now = core::now_text();
    std::set<std::string> seen;
    for (const auto& e : entries) {
      // A single entry outside the covered locations rejects the whole request.
      if (!matching.count(e.location_id))
        throw http::ValidationError({{"dueDates", {"A due date names a location the plan does not cover"}}});
      // When a location is named twice, the first entry wins and the later ones are ignored.
      if (!seen.insert(e.location_id).second) continue;
      tx.exec(sql::kInsertPlanDueDate, {core::new_id(), plan.text("id"), e.location_id, e.due_date, e.task, e.offset, now});
    }
    return http::ok();
  });
}

// The user's due work and inspections, grouped; scope "team" shows everyone's.
http::Response my_inspections(App& app, http::Request& req) {
  // Combines existing inspections (in progress or completed) with due work expanded from active
  // plans. All dates are judged against the project's local today.
  auto access = kit::project(app, req);
  const auto& user = req.require_user();
  // Any scope value other than "team", including a missing one, is treated as "mine".
  auto scope = req.query("scope").value_or("mine") == "team" ? std::string("team") : std::string("mine");
  auto db = app.db->acquire();
  auto today = project_today(*db, access.project_id);
  LocationTree tree(*db, access.project_id);
  json::object groups;
  // Every group key is present in the response, even when its array is empty.
  for (auto g : {"in_progress", "overdue", "due_today", "upcoming", "available", "completed"}) groups[g] = json::array();
  for (const auto& r : db->query(sql::kProjectInspections, {access.project_id})) {
    if (scope == "mine" && r.optional_text("inspector_id") != user.id) continue;
    auto o = inspection_json(*db, r, tree, today);
    o["inspectionId"] = r.text("id");
    // Any status other than in_progress lands in "completed".
    groups[r.text("status") == "in_progress" ? "in_progress" : "completed"].as_array().push_back(std::move(o));
  }
  for (const auto& plan : db->query(sql::kProjectPlans, {access.project_id})) {
    if (!plan.boolean("is_active")) continue;
    // In "mine" scope, a plan with no default inspector counts as everyone's, because the missing
    // value is replaced by the user's own id.
    if (scope == "mine" && plan.optional_text("default_inspector_id").value_or(user.id) != user.id) continue;
    for (const auto& d : plan_due_work(*db, plan, today)) {
      json::object o{{"planId", d.plan_id},
                     {"planName", d.plan_name},
                     {"locationId", nullable(d.location_id)},
                     {"templateName", d.template_name},
                     {"locationBreadcrumb", tree.breadcrumb(d.location_id)},
                     {"dueDate", nullable(d.due_date)}};
      // Undated work is "available". Dated work is "overdue" when is_overdue says so, "due_today"
      // when it equals today, and "upcoming" otherwise.
      const char* group = !d.due_date ? "available"
                          : is_overdue(d.due_date, today) ? "overdue"
                          : *d.due_date == today ? "due_today" : "upcoming";
      if (d.due_date && is_overdue(d.due_date, today)) o["daysOverdue"] = days_between(*d.due_date, today);
      groups[group].as_array().push_back(std::move(o));
    }
  }
  return http::ok({{"groups", std::move(groups)}, {"scope", scope}, {"today", today},
                   {"canExecute", access.may("can_execute_inspections")}});
}

}  // namespace

// For plans that are not frequency plans, this is the stored due date for the given location, or
// for the plan's own location when none is given.
std::optional<std::string> current_due_date(db::Connection& db, const db::Row& plan,
                                            const std::optional<std::string>& location_id, const std::string& today) {
  const auto type = plan.text("plan_type");
  if (type != "frequency") return set_due_date(db, plan.text("id"), location_id ? location_id : plan.optional_text("location_id"));
  if (plan.is_null("start_date")) return std::nullopt;
  auto r = recurrence_of(plan);
  // In "shared" mode, an inspection at any location answers a period. Otherwise only inspections
  // at the given location count, though a null location still matches all of them.
  auto done = answered_dates(db, plan.text("id"), plan.text("submission_mode") == "shared" ? std::nullopt : location_id);
  // The periods up to today not yet inspected: the earliest is due (overdue when before today).
  // Past periods that were never run stay owed; with every past one done, the next one is due.
  for (const auto& due : due_dates(r, today))
    if (!done.count(due)) return due;
  // Once every past period is answered, this steps forward from today, skipping any future dates
  // that were already answered early.
  auto next = next_due_date(r, today);
  while (next && done.count(*next)) next = next_due_date(r, *next);
  return next;
}

void register_plan_routes(App& app) {
  // Reading routes need can_view_inspections; every route that changes plans or due dates needs
  // can_manage_inspections.
  const auto view = http::permission("can_view_inspections");
  const auto manage = http::permission("can_manage_inspections");
  app.router.get(kBase + "/plans", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    LocationTree tree(*db, access.project_id);
    auto today = project_today(*db, access.project_id);
    json::array data;
    for (const auto& p : db->query(sql::kProjectPlans, {access.project_id})) data.push_back(plan_json(*db, p, tree, today));
    return http::ok({{"data", std::move(data)}, {"today", today}, {"canManage", access.may("can_manage_inspections")}});
  });
  app.router.post(kBase + "/plans", manage, [&app](http::Request& req) { return save_plan(app, req, true); });
  app.router.get(kBase + "/plans/{planId}", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    LocationTree tree(*db, access.project_id);
    return http::ok({{"data", plan_json(*db, load_plan(*db, access, req.param("planId")), tree, project_today(*db, access.project_id))}});
  });
  app.router.patch(kBase + "/plans/{planId}", manage, [&app](http::Request& req) { return save_plan(app, req, false); });
  // Deletion is refused with 409 once any inspection used the plan. Otherwise its due dates and
  // locations are removed first, then the plan itself.
  app.router.del(kBase + "/plans/{planId}", manage, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    return app.db->transaction([&](db::Connection& tx) {
      auto plan = load_plan(tx, access, req.param("planId"));
      if (tx.query_one(sql::kPlanInUse, {plan.text("id")}))
        throw http::HttpError(409, "Inspections were run for this plan; deactivate it instead.");
      tx.exec(sql::kClearPlanDueDates, {plan.text("id")});
      tx.exec(sql::kClearPlanLocations, {plan.text("id")});
      tx.exec(sql::kDeletePlan, {plan.text("id")});
      return http::ok();
    });
  });
  app.router.get(kBase + "/plans/{planId}/due-dates", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    LocationTree tree(*db, access.project_id);
    auto plan = load_plan(*db, access, req.param("planId"));
    json::array data, locations;
    for (const auto& d : db->query(sql::kPlanDueDates, {plan.text("id")}))
      data.push_back({{"locationId", d.text("location_id")}, {"dueDate", nullable(d.optional_text("due_date"))},
                      {"programTaskId", nullable(d.optional_text("program_task_id"))}, {"offsetDays", d.integer("offset_days")}});
    // The response lists all of the project's locations, not just the ones the plan covers, so the
    // client can show the whole tree.
    for (const auto& l : tree.rows()) locations.push_back(location_json(l, tree));
    auto today = project_today(*db, access.project_id);
    auto p = plan_json(*db, plan, tree, today);
    // The ids are copied out of p before p is moved into the response below.
    auto ids = p.at("matchingLocationIds");
    return http::ok({{"data", std::move(data)}, {"plan", std::move(p)}, {"locations", std::move(locations)},
                     {"matchingLocationIds", ids}, {"programTasks", json::array()},
                     {"locationTierNames", tier_names(*db, access.project_id)}, {"today", today},
                     {"canManage", access.may("can_manage_inspections")}});
  });
  app.router.put(kBase + "/plans/{planId}/due-dates", manage, [&app](http::Request& req) { return save_due_dates(app, req); });
  app.router.get(kBase + "/my-inspections", view, [&app](http::Request& req) { return my_inspections(app, req); });
}

}  // namespace vanoku::inspections

namespace vanoku {
// Registers each inspections route group with the app's router.
void register_inspections_routes(App& app) {
  inspections::register_catalogue_routes(app);
  inspections::register_location_routes(app);
  inspections::register_location_status_routes(app);
  inspections::register_inspection_records(app);
  inspections::register_answer_routes(app);
  inspections::register_plan_routes(app);
  inspections::register_dashboard_routes(app);
}
}  // namespace vanoku
