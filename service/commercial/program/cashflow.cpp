// The cashflow: schedule-of-values items of the project's contracts (revenue and cost) and
// forecast items of its budget assigned to program tasks, each spread over its task's dates
// (spread.hpp), per project and across an organisation's projects. Amounts actually claimed come
// from progress claims; until the project records claims, every actual and pending amount is 0
// and the reply says so (`claimsRecorded` false).
#include <map>
#include <set>

#include "app.hpp"
#include "commercial/budget/rollup.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/spread.hpp"
#include "commercial/program/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"

namespace vanoku::program {

namespace json = boost::json;

namespace {

// Base path for the per-project assignment, picker and cashflow routes.
const std::string kProjectCashflow = "/api/program/{organisationId}/{projectId}";
// Text of a nullable column, with SQL null carried as JSON null rather than an empty string.
json::value context_nullable(const db::Row& r, const char* column) {
  auto v = r.optional_text(column);
  return v ? json::value(*v) : json::value(nullptr);
}

// Sent with every cashflow reply, beside claimsRecorded false.
const char* kClaimsNote = "Actual and pending amounts come from progress claims, which this project does not record yet.";

// Accepts only linear, back_loaded or s_curve. A missing member gives nullopt, so POST can default
// to linear while PATCH insists on a value.
std::optional<std::string> method_of(kit::Form& form) {
  return form.choice("distributionMethod", {.label = "Distribution method"}, {"linear", "back_loaded", "s_curve"});
}

// The task an assignment route acts on, with the project access that found it and the program the
// task belongs to.
struct Task {
  permissions::ProjectAccess access;
  std::string id, program_id;
};

// The task of the address; changes need the right to edit its program.
Task load_task(App& app, http::Request& req, db::Connection& db, bool changing) {
  auto access = kit::project(app, req);
  // The task is looked up within the caller's project only.
  auto row = db.query_one(sql::kTaskInProject, {req.param("taskId"), access.project_id});
  FolderRights rights(db, access, req.require_user().id);
  // A task in a folder the user may not view answers 404 as if it did not exist. Only a visible
  // task can reach the 403 below.
  if (!row || !rights.may(row->optional_text("folder_id"), Level::view)) throw http::HttpError(404, "Task not found");
  if (changing && !rights.may(row->optional_text("folder_id"), Level::edit))
    throw http::HttpError(403, "You don't have permission to do this.");
  // program_id is kept so that inserts record the task's program beside the task.
  return {access, row->text("id"), row->text("program_id")};
}

// One task's schedule-of-values assignments with their item and contract details. A null total is
// shown as 0.00.
json::array sov_list(db::Connection& db, const std::string& task_id) {
  json::array out;
  for (const auto& r : db.query(sql::kSovAssignments, {task_id}))
    out.push_back({{"id", r.text("id")}, {"taskId", r.text("task_id")}, {"scheduleItemId", r.text("schedule_item_id")},
                   {"contractId", r.text("contract_id")}, {"contractClassification", r.text("contract_classification")},
                   {"description", r.text("description")}, {"budgetCode", context_nullable(r, "budget_code")},
                   {"totalValue", kit::money_text(r.is_null("total_cents") ? 0 : r.integer("total_cents"))},
                   {"distributionMethod", r.text("distribution_method")}});
  return out;
}

// A budget code's forecast to complete as the budget shows it (automatic: revised budget less committed).
std::int64_t auto_forecast(const budget::Rollup& rollup, const std::string& code) { return rollup.of(code, true).forecast(); }

// A line assignment shows the line's stored total and description. A budget-code assignment (no
// line) shows the budget's description and a forecast computed now from the rollup, so it follows
// the budget.
json::array ftc_list(db::Connection& db, const std::string& task_id, const std::string& project_id) {
  json::array out;
  auto rollup = budget::read_rollup(db, project_id);
  for (const auto& r : db.query(sql::kFtcAssignments, {task_id}))
    out.push_back({{"id", r.text("id")}, {"taskId", r.text("task_id")}, {"budgetId", context_nullable(r, "own_budget_id")},
                   {"budgetLineItemId", context_nullable(r, "budget_line_item_id")}, {"budgetCode", r.text("budget_code")},
                   {"description", r.is_null("line_description") ? json::value(r.text("budget_description"))
                                                                 : json::value(r.text("line_description"))},
                   {"totalValue", kit::money_text(r.is_null("budget_line_item_id") ? auto_forecast(rollup, r.text("budget_code"))
                                                                                   : r.integer("total_cents"))},
                   {"distributionMethod", r.text("distribution_method")}});
  return out;
}

// kind: "sov" or "ftc"
http::Response assignments(App& app, http::Request& req, const std::string& kind) {
  auto db = app.db->acquire();
  // GET only reads. POST, PATCH and DELETE need edit rights on the task's folder.
  const bool changing = req.method != http::Method::get;
  auto task = load_task(app, req, *db, changing);
  const bool sov = kind == "sov";
  if (req.method == http::Method::post) {
    auto body = req.json();
    kit::Form form(body);
    // Only a missing method defaults to linear.
    auto method = method_of(form).value_or("linear");
    std::optional<std::string> item, budget, line;
    if (sov) {
      item = form.id("scheduleItemId", {.label = "Schedule item"});
      if (!item) form.fault("scheduleItemId", "Choose a schedule item");
    } else {
      budget = form.id("budgetId", {.label = "Budget code"});
      line = form.id("budgetLineItemId", {.label = "Forecast item"});
      // True when both or neither are given. budgetId alone picks the code's forecast,
      // budgetLineItemId alone picks one forecast item, and any other mix is refused.
      if (!budget == !line) form.fault("budgetId", "Choose either a budget code's forecast or one forecast item");
    }
    form.done();
    auto id = core::new_id();
    if (sov) {
      // The schedule item must belong to the task's project.
      if (!db->query_one(sql::kScheduleItemInProject, {*item, task.access.project_id})) throw http::HttpError(404, "Schedule item not found");
      try {
        db->exec(sql::kInsertSov, {id, task.id, task.program_id, *item, method, core::now_text()});
      } catch (const db::UniqueViolation&) {
        throw http::HttpError(409, "This schedule item is assigned to the task already");
      }
    } else {
      // Only the side that was given is checked. The insert passes both optionals, one of them
      // null.
      if (budget && !db->query_one(sql::kBudgetInProject, {*budget, task.access.project_id})) throw http::HttpError(404, "Budget code not found");
      if (line && !db->query_one(sql::kForecastLineInProject, {*line, task.access.project_id})) throw http::HttpError(404, "Forecast item not found");
      db->exec(sql::kInsertFtc, {id, task.id, task.program_id, line, budget, method, core::now_text()});
    }
    // The new assignment is found in the reread list so the reply gives it in the same shape as
    // the rest. made stays null if it is not in the list.
    auto list = sov ? sov_list(*db, task.id) : ftc_list(*db, task.id, task.access.project_id);
    json::value made = nullptr;
    for (const auto& a : list)
      if (a.at("id").as_string() == id) made = a;
    return http::ok({{"assignment", made}, {"assignments", std::move(list)}});
  }
  if (req.method == http::Method::patch || req.method == http::Method::del) {
    // DELETE has no body and takes assignmentId from the query string. The empty form only lets
    // form.done run as it does for PATCH.
    auto body = req.method == http::Method::patch ? req.json() : json::object{};
    kit::Form form(body);
    auto id = req.method == http::Method::patch ? form.id("assignmentId", {.label = "Assignment"}) : req.query("assignmentId");
    std::optional<std::string> method;
    if (req.method == http::Method::patch) {
      method = method_of(form);
      if (!method) form.fault("distributionMethod", "Choose a distribution method");
    }
    form.done();
    // Passing the task id keeps an assignment of another task from being changed. A missing id
    // becomes empty.
    std::int64_t n = req.method == http::Method::patch
                         ? db->exec(sov ? sql::kUpdateSov : sql::kUpdateFtc, {*method, id.value_or(""), task.id})
                         : db->exec(sov ? sql::kDeleteSov : sql::kDeleteFtc, {id.value_or(""), task.id});
    if (n == 0) throw http::HttpError(404, "Assignment not found");
  }
  // GET, and a PATCH or DELETE that succeeded, answer with the task's fresh list.
  return http::ok({{"assignments", sov ? sov_list(*db, task.id) : ftc_list(*db, task.id, task.access.project_id)}});
}

// The flag is passed into kProjectContracts and decides whether contracts hidden from others are
// listed.
bool sees_private(const permissions::ProjectAccess& access) { return access.can("can_edit_contracts"); }

http::Response sov_items(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  // Items are bucketed by contract id first. Buckets for contracts the contracts query leaves out
  // are never sent, and a contract with no items gets an empty list from the map.
  std::map<std::string, json::array> items;
  for (const auto& s : db->query(sql::kProjectScheduleItems, {access.project_id}))
    items[s.text("contract_id")].push_back({{"id", s.text("id")}, {"itemNumber", s.text("item_number")},
                                            {"description", s.text("description")}, {"budgetCode", context_nullable(s, "budget_code")},
                                            {"totalValue", kit::money_text(s.is_null("total_cents") ? 0 : s.integer("total_cents"))}});
  json::array contracts;
  for (const auto& c : db->query(sql::kProjectContracts, {access.project_id, sees_private(access)}))
    contracts.push_back({{"id", c.text("id")}, {"title", c.text("title")}, {"contractNumber", c.text("contract_number")},
                         {"contractClassification", c.text("contract_classification")},
                         {"scheduleItems", std::move(items[c.text("id")])}});
  return http::ok({{"contracts", std::move(contracts)}});
}

http::Response ftc_items(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  // Forecast lines grouped by budget id, so they can be attached below to their budget code.
  std::map<std::string, json::array> lines;
  for (const auto& l : db->query(sql::kProjectForecastLines, {access.project_id}))
    lines[l.text("budget_id")].push_back({{"id", l.text("id")}, {"kind", "line"}, {"description", l.text("description")},
                                          {"totalValue", kit::money_text(l.integer("total_cents"))}});
  json::array codes;
  auto rollup = budget::read_rollup(*db, access.project_id);
  for (const auto& b : db->query(sql::kProjectBudgets, {access.project_id})) {
    // Moving out of the map also gives an empty array to a code with no lines.
    auto items = std::move(lines[b.text("id")]);
    // The budget code's automatic forecast, when the code forecasts by itself.
    if (b.integer("is_forecast_auto") != 0)
      items.push_back({{"id", b.text("id")}, {"kind", "auto"}, {"description", "Forecast to complete (automatic)"},
                       {"totalValue", kit::money_text(auto_forecast(rollup, b.text("budget_code")))}});
    codes.push_back({{"budgetId", b.text("id")}, {"budgetCode", b.text("budget_code")}, {"description", b.text("description")},
                     {"forecastItems", std::move(items)}});
  }
  return http::ok({{"budgetCodes", std::move(codes)}});
}

// ---- the cashflow's items

struct Item {
  // fields holds the item's JSON apart from its months, and projected maps each month key to
  // cents.
  json::object fields;
  std::map<std::string, std::int64_t> projected;
};

// Months with zero cents are left out, and actual and pending are always 0.00. fields is moved
// out, so each item is turned into JSON only once.
json::object item_json(Item& item) {
  json::array months;
  for (const auto& [month, cents] : item.projected)
    if (cents != 0) months.push_back({{"month", month}, {"actual", "0.00"}, {"pending", "0.00"}, {"projected", kit::money_text(cents)}});
  item.fields["months"] = std::move(months);
  // Always empty here.
  item.fields["outOfSyncConditions"] = json::array{};
  return std::move(item.fields);
}

// Every item of the project the user may see, and the months they fall in.
void project_items(db::Connection& db, const permissions::ProjectAccess& access, const std::string& user_id,
                   json::array& out, std::set<std::string>& months, json::object& descriptions, const json::object& extra) {
  // Folder rights are read once per project and used for every assignment below.
  FolderRights rights(db, access, user_id);
  struct Contract {
    std::string title, classification;
  };
  std::map<std::string, Contract> contracts;
  // Only contracts the user may see enter the map, and schedule items of any other contract are
  // dropped just below.
  for (const auto& c : db.query(sql::kProjectContracts, {access.project_id, sees_private(access)}))
    contracts[c.text("id")] = {c.text("title"), c.text("contract_classification")};
  struct ScheduleItem {
    std::string contract_id, description;
    std::optional<std::string> budget_code;
    std::int64_t cents;
  };
  std::map<std::string, ScheduleItem> schedule;
  std::vector<std::string> schedule_order;
  for (const auto& s : db.query(sql::kProjectScheduleItems, {access.project_id})) {
    if (!contracts.count(s.text("contract_id"))) continue;
    schedule[s.text("id")] = {s.text("contract_id"), s.text("description"), s.optional_text("budget_code"),
                              s.is_null("total_cents") ? 0 : s.integer("total_cents")};
    schedule_order.push_back(s.text("id"));
  }
  struct Budget {
    std::string code, description;
    std::int64_t forecast;
  };
  std::map<std::string, Budget> budgets;
  // The rollup is read once, and every budget's automatic forecast is taken from it up front.
  auto rollup = budget::read_rollup(db, access.project_id);
  for (const auto& b : db.query(sql::kProjectBudgets, {access.project_id})) {
    budgets[b.text("id")] = {b.text("budget_code"), b.text("description"), auto_forecast(rollup, b.text("budget_code"))};
    // descriptions is shared across calls, so in the organisation view a code used by several
    // projects keeps the last project's description.
    descriptions[b.text("budget_code")] = b.text("description");
  }
  struct Line {
    std::string budget_id, description;
    std::int64_t cents;
  };
  std::map<std::string, Line> lines;
  for (const auto& l : db.query(sql::kProjectForecastLines, {access.project_id}))
    lines[l.text("id")] = {l.text("budget_id"), l.text("description"), l.integer("total_cents")};

  // A task lacking either date is reported as unscheduled and gets no months, but still carries
  // its total. extra is applied after the task fields, so its keys win.
  auto emit = [&](Item item, std::int64_t cents, const db::Row& a) {
    auto start = a.optional_text("start_date"), finish = a.optional_text("finish_date");
    bool scheduled = start && finish;
    item.fields["taskId"] = a.text("task_id");
    item.fields["taskName"] = a.text("task_name");
    item.fields["isScheduled"] = scheduled;
    item.fields["isOverdue"] = false;
    item.fields["totalValue"] = kit::money_text(cents);
    for (const auto& [k, v] : extra) item.fields[k] = v;
    if (scheduled) item.projected = spread(cents, *start, *finish, a.text("distribution_method"));
    for (const auto& [month, c] : item.projected)
      if (c != 0) months.insert(month);
    out.push_back(item_json(item));
  };

  // A schedule item on several tasks is shared between them equally (the first takes the odd cents).
  auto sov = db.query(sql::kProjectSovSpread, {access.project_id});
  // uses counts every assignment of a schedule item, including ones the user cannot see, so the
  // divisor is the same for every viewer. used counts the shares handed out so far.
  std::map<std::string, int> uses, used;
  for (const auto& a : sov) ++uses[a.text("schedule_item_id")];
  for (const auto& a : sov) {
    auto it = schedule.find(a.text("schedule_item_id"));
    if (it == schedule.end() || !rights.may(a.optional_text("folder_id"), Level::view)) continue;
    const auto& s = it->second;
    std::int64_t n = uses[a.text("schedule_item_id")], k = used[a.text("schedule_item_id")]++;
    // Integer division, plus one cent for each of the first cents % n uses. For example, 1000
    // cents on 3 tasks gives 334, 333 and 333, which sum to 1000.
    std::int64_t share = s.cents / n + (k < s.cents % n ? 1 : 0);
    const auto& c = contracts[s.contract_id];
    // The id joins item and task, so each assignment of a shared item gets its own row.
    emit(Item{{{"id", a.text("schedule_item_id") + ":" + a.text("task_id")}, {"source", "sov"},
               {"scheduleItemId", a.text("schedule_item_id")}, {"contractId", s.contract_id},
               {"contractTitle", c.title}, {"contractClassification", c.classification},
               {"budgetCode", s.budget_code ? json::value(*s.budget_code) : json::value(nullptr)},
               {"description", s.description}}, {}},
         share, a);
  }
  // Assignments on tasks in folders the user may not view are skipped.
  for (const auto& a : db.query(sql::kProjectFtcSpread, {access.project_id})) {
    if (!rights.may(a.optional_text("folder_id"), Level::view)) continue;
    std::string budget_id, description;
    std::int64_t cents = 0;
    if (auto line = a.optional_text("budget_line_item_id")) {
      auto it = lines.find(*line);
      // A line that is not among the project's forecast lines is left out.
      if (it == lines.end()) continue;
      budget_id = it->second.budget_id;
      description = it->second.description;
      cents = it->second.cents;
    } else {
      // A budget-code assignment uses the forecast taken from the rollup, so it tracks the
      // budget's current figures.
      budget_id = a.text("budget_id");
      cents = budgets[budget_id].forecast;
      description = budgets[budget_id].description + " (forecast to complete)";
    }
    const auto& b = budgets[budget_id];
    // The id joins the line id, or the budget id for a code's forecast, with the task.
    emit(Item{{{"id", "ftc:" + a.optional_text("budget_line_item_id").value_or(budget_id) + ":" + a.text("task_id")},
               {"source", "ftc"}, {"contractId", nullptr}, {"contractTitle", nullptr}, {"contractClassification", "cost"},
               {"budgetCode", b.code}, {"description", description}}, {}},
         cents, a);
  }
  // Schedule items on no task yet.
  for (const auto& id : schedule_order) {
    // An item with any assignment, visible or not, is skipped here. Those listed have no task, no
    // months and their full total.
    if (uses.count(id)) continue;
    const auto& s = schedule[id];
    const auto& c = contracts[s.contract_id];
    json::object fields{{"id", id}, {"source", "sov"}, {"scheduleItemId", id}, {"contractId", s.contract_id},
                        {"contractTitle", c.title}, {"contractClassification", c.classification},
                        {"budgetCode", s.budget_code ? json::value(*s.budget_code) : json::value(nullptr)},
                        {"description", s.description}, {"taskId", nullptr}, {"taskName", nullptr},
                        {"isScheduled", false}, {"isOverdue", false}, {"totalValue", kit::money_text(s.cents)},
                        {"months", json::array{}}, {"outOfSyncConditions", json::array{}}};
    for (const auto& [k, v] : extra) fields[k] = v;
    out.push_back(std::move(fields));
  }
}

// The set's ascending text order becomes the order of the reply's months.
json::array month_list(const std::set<std::string>& months) {
  json::array out;
  for (const auto& m : months) out.emplace_back(m);
  return out;
}

http::Response project_cashflow(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array items;
  std::set<std::string> months;
  json::object descriptions;
  // A single project adds no extra fields to its items.
  project_items(*db, access, req.require_user().id, items, months, descriptions, {});
  return http::ok({{"items", std::move(items)}, {"allMonths", month_list(months)}, {"budgetCodeDescriptions", std::move(descriptions)},
                   {"claimsRecorded", false}, {"claimsNote", kClaimsNote}});
}

http::Response organisation_cashflow(App& app, http::Request& req) {
  auto org = kit::organisation(app, req);
  auto db = app.db->acquire();
  json::array items, projects;
  std::set<std::string> months;
  json::object descriptions;
  // Each project is checked on its own. A project the user cannot access, or one without
  // kCashflowCode, adds nothing, not even an entry in projects.
  for (const auto& p : db->query(sql::kOrganisationProjects, {org.organisation_id})) {
    auto access = permissions::project_access(*db, req.require_user().id, org.organisation_id, p.text("id"));
    if (!access || !access->can(kCashflowCode)) continue;
    projects.push_back({{"id", p.text("id")}, {"name", p.text("name")}});
    // Every item is tagged with its project so that items from several projects can be told apart
    // in one list.
    project_items(*db, *access, req.require_user().id, items, months, descriptions,
                  {{"projectId", p.text("id")}, {"projectName", p.text("name")}});
  }
  return http::ok({{"items", std::move(items)}, {"allMonths", month_list(months)}, {"budgetCodeDescriptions", std::move(descriptions)},
                   {"projects", std::move(projects)}, {"claimsRecorded", false}, {"claimsNote", kClaimsNote}});
}

}  // namespace

void register_cashflow_routes(App& app) {
  const auto cashflow = http::permission(kCashflowCode);
  // kind is a std::string built on each pass and captured by value, so each handler keeps its own
  // copy after the loop ends.
  for (const std::string kind : {"sov", "ftc"}) {
    const auto path = kProjectCashflow + "/tasks/{taskId}/" + kind + "-assignments";
    auto handler = [&app, kind](http::Request& req) { return assignments(app, req, kind); };
    // One handler serves all four methods, and assignments branches on the request method.
    app.router.get(path, cashflow, handler);
    app.router.post(path, cashflow, handler);
    app.router.patch(path, cashflow, handler);
    app.router.del(path, cashflow, handler);
  }
  app.router.get(kProjectCashflow + "/sov-items", cashflow, [&app](http::Request& req) { return sov_items(app, req); });
  app.router.get(kProjectCashflow + "/ftc-items", cashflow, [&app](http::Request& req) { return ftc_items(app, req); });
  app.router.get(kProjectCashflow + "/cashflow", cashflow, [&app](http::Request& req) { return project_cashflow(app, req); });
  // Across the organisation's projects: each project counts only where the user may see its cashflow.
  app.router.get("/api/cashflow/{organisationId}", [&app](http::Request& req) { return organisation_cashflow(app, req); });
}

}  // namespace vanoku::program
