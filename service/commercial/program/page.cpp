// A program's route data: the program with its tasks and dependencies, the project's calendars,
// the baselines, the cashflow counts per task and what the user may do.
#include "app.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "context/json_fields.hpp"
#include "kit/rows.hpp"

namespace vanoku::program {

namespace json = boost::json;
using context::nullable;

// Builds the JSON that a program's page route returns and mounts that route. baselines_json and
// baseline_task_json turn baseline rows into client fields. program_page first goes through
// load_program at view level, which throws 404 or 403 before any other query runs. It then gathers
// the project's calendars, exceptions and organisations and the program's baseline tasks and
// cashflow counts. It also works out the user's rights and any auto-saved draft to offer back.
// register_page_routes puts program_page behind the view permission on the kProgram path.
json::array baselines_json(db::Connection& db, const std::string& program_id) {
  json::array out;
  for (const auto& b : db.query(sql::kBaselines, {program_id}))
    out.push_back({{"id", b.text("id")},
                   {"programId", b.text("program_id")},
                   {"name", b.text("name")},
                   {"createdById", nullable(b.optional_text("created_by_id"))},
                   {"createdAt", b.text("created_at")},
                   {"taskCount", b.integer("task_count")}});
  return out;
}

// The duration is stored in hundredths of a day and goes through duration_value, so 250 is sent as
// 2.5 and 300 as 3. The budget is stored in cents and is sent as money text.
json::object baseline_task_json(const db::Row& r) {
  return {{"id", r.text("id")},
          {"baselineId", r.text("baseline_id")},
          {"taskId", r.text("task_id")},
          {"startDate", nullable(r.optional_text("start_date"))},
          {"finishDate", nullable(r.optional_text("finish_date"))},
          {"duration", duration_value(r.integer("duration_e2"))},
          {"costBudget", kit::money_text(r.integer("cost_budget_cents"))}};
}

namespace {

http::Response program_page(App& app, http::Request& req) {
  auto db = app.db->acquire();
  // Throws 404 when the program is not in the request's project or its folder is hidden from the
  // user, so nothing below runs for them.
  auto p = load_program(app, req, *db, Level::view);
  const auto& id = p.row.text("id");
  const auto& project_id = p.access.project_id;
  json::array calendars, exceptions, baseline_tasks, sov, organisations;
  // The query text is the shared calendar column list followed by the project filter, and
  // calendar_json reads it by those column names.
  for (const auto& c : db->query(std::string(sql::kCalendarColumns) + sql::kProjectCalendars, {project_id}))
    calendars.push_back(calendar_json(c));
  for (const auto& e : db->query(sql::kProjectCalendarExceptions, {project_id})) exceptions.push_back(exception_json(e));
  for (const auto& b : db->query(sql::kBaselineTasks, {id})) baseline_tasks.push_back(baseline_task_json(b));
  for (const auto& s : db->query(sql::kTaskSovSummary, {id}))
    sov.push_back({{"taskId", s.text("task_id")}, {"revenueCount", s.integer("revenue_count")}, {"costCount", s.integer("cost_count")}});
  // The query takes the host organisation id as a second parameter alongside the project.
  for (const auto& o : db->query(sql::kProjectOrganisations, {project_id, p.access.host_organisation_id}))
    organisations.push_back({{"id", o.text("id")}, {"name", o.text("name")}});
  // Uses the program's own folder. A program manager, or a program with no folder, passes once the
  // project's create right is held.
  const bool can_edit = p.rights->may(p.folder_id(), Level::edit);
  // The user's auto-saved batch, offered back while the program has not been saved since.
  json::value draft = nullptr;
  // The draft is offered only to editors, and only when its saved_at is not older than the
  // program's updated_at. The stamps are compared as text, which orders them as long as both have
  // the same fixed-width form. A change_detail that does not parse falls back to null, so
  // hasDraftRecovery is false.
  if (can_edit)
    if (auto d = db->query_one(sql::kDraft, {id, req.require_user().id}); d && d->text("saved_at") >= p.row.text("updated_at"))
      draft = parsed(*d, "change_detail", nullptr);
  // canManage also requires that the project is not archived. canManageCashflow needs both the
  // edit right on the folder and the project's cashflow permission code.
  return http::ok({{"program", program_json(p.row)},
                   {"tasks", program_tasks(*db, id)},
                   {"dependencies", program_dependencies(*db, id)},
                   {"calendars", std::move(calendars)},
                   {"calendarExceptions", std::move(exceptions)},
                   {"baselines", baselines_json(*db, id)},
                   {"baselineTasks", std::move(baseline_tasks)},
                   {"taskSovSummary", std::move(sov)},
                   {"projectOrganisations", std::move(organisations)},
                   {"canCreate", can_edit},
                   {"canManage", p.rights->manager() && !p.access.archived},
                   {"canManageCashflow", can_edit && p.access.can(kCashflowCode)},
                   {"hasDraftRecovery", !draft.is_null()},
                   {"draft", std::move(draft)}});
}

}  // namespace

void register_page_routes(App& app) {
  // The router keeps the lambda, which captures app by reference, so the App must outlive the
  // router's use of it.
  app.router.get(kProgram, http::permission(kViewCode), [&app](http::Request& req) { return program_page(app, req); });
}

}  // namespace vanoku::program
