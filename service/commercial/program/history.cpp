// A program's saved views, baselines (a copy of every task's dates, duration and budget) and
// the revision list.
#include "app.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::program {

namespace json = boost::json;
using context::nullable;

json::array baselines_json(db::Connection& db, const std::string& program_id);  // page.cpp
json::object baseline_task_json(const db::Row& r);                              // page.cpp

namespace {

// Length limit for view and baseline names.
constexpr std::size_t kMaxName = 255;

std::string in_quotes(const std::string& name) { return "\"" + name + "\""; }

// filterConfig falls back to an empty object and columnConfig to null.
json::object view_json(const db::Row& r) {
  return {{"id", r.text("id")},
          {"programId", r.text("program_id")},
          {"name", r.text("name")},
          {"filterConfig", parsed(r, "filter_config", json::object{})},
          {"columnConfig", parsed(r, "column_config", nullptr)},
          {"createdByUserId", nullable(r.optional_text("created_by_user_id"))},
          {"createdAt", r.text("created_at")}};
}

// A filter: {conditions: [{field, operator, value}], logic: "and" | "or"}.
std::string checked_filter(const json::value* v) {
  // Every shape fault reports this same message.
  const char* message = "The filter is a list of conditions (field, operator, value) with the logic and/or";
  if (!v || !v->is_object()) throw http::ValidationError({{"filterConfig", {message}}});
  const auto& o = v->as_object();
  const auto* conditions = o.if_contains("conditions");
  if (!conditions || !conditions->is_array()) throw http::ValidationError({{"filterConfig", {message}}});
  json::array clean;
  // An empty conditions list is accepted.
  for (const auto& c : conditions->as_array()) {
    if (!c.is_object()) throw http::ValidationError({{"filterConfig", {message}}});
    const auto* field = c.as_object().if_contains("field");
    const auto* op = c.as_object().if_contains("operator");
    const auto* value = c.as_object().if_contains("value");
    if (!field || !field->is_string() || !op || !op->is_string()) throw http::ValidationError({{"filterConfig", {message}}});
    // Strings are kept and numbers become their JSON text (5 becomes "5"); any other value, or a
    // missing one, becomes "".
    json::value text = value && value->is_string() ? *value : value && value->is_number() ? json::value(json::serialize(*value)) : json::value("");
    // Only field, operator and value are kept; other keys in a condition are dropped.
    clean.push_back({{"field", *field}, {"operator", *op}, {"value", text}});
  }
  std::string logic = "and";
  // Any logic other than exactly "or" is stored as "and".
  if (const auto* l = o.if_contains("logic"); l && l->is_string() && l->as_string() == "or") logic = "or";
  return json::serialize(json::object{{"conditions", std::move(clean)}, {"logic", logic}});
}

http::Response list_views(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::view);
  json::array views;
  for (const auto& v : db->query(sql::kViews, {p.row.text("id")})) views.push_back(view_json(v));
  return http::ok({{"views", std::move(views)}});
}

http::Response save_view(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::edit);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", {.label = "View name", .max = kMaxName});
  form.done();
  // The filter is checked after form.done(), so name faults are reported before filter faults.
  auto filter = checked_filter(body.if_contains("filterConfig"));
  std::optional<std::string> columns;
  // A null or missing columnConfig leaves the column set empty.
  if (const auto* c = body.if_contains("columnConfig"); c && !c->is_null()) columns = json::serialize(*c);
  auto id = core::new_id();
  db->exec(sql::kInsertView, {id, p.row.text("id"), name, filter, columns, req.require_user().id, core::now_text()});
  // Reads the stored row back so the reply matches what was saved.
  auto row = db->query_one(sql::kViewById, {id, p.row.text("id")});
  return http::ok({{"view", view_json(*row)}, {"message", "View " + in_quotes(name) + " saved"}});
}

http::Response delete_view(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::edit);
  // The lookup is limited to this program; a missing viewId searches for "" and answers 404.
  auto view = db->query_one(sql::kViewById, {req.query("viewId").value_or(""), p.row.text("id")});
  if (!view) throw http::HttpError(404, "View not found");
  db->exec(sql::kDeleteView, {view->text("id"), p.row.text("id")});
  return http::ok({{"message", "View " + in_quotes(view->text("name")) + " deleted"}});
}

http::Response list_baselines(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::view);
  json::array tasks;
  for (const auto& b : db->query(sql::kBaselineTasks, {p.row.text("id")})) tasks.push_back(baseline_task_json(b));
  return http::ok({{"baselines", baselines_json(*db, p.row.text("id"))}, {"baselineTasks", std::move(tasks)}});
}

http::Response save_baseline(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::edit);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", {.label = "Baseline name", .max = kMaxName});
  form.done();
  auto id = core::new_id();
  // The baseline and its task snapshot are written in one transaction, so neither is stored
  // without the other.
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kInsertBaseline, {id, p.row.text("id"), name, req.require_user().id, core::now_text()});
    tx.exec(sql::kSnapshotTasks, {id, p.row.text("id")});
  });
  json::array tasks;
  for (const auto& t : db->query(sql::kTasksOfBaseline, {id})) tasks.push_back(baseline_task_json(t));
  json::object baseline;
  // Picks the new baseline out of the program's list; it stays an empty object if absent.
  for (const auto& b : baselines_json(*db, p.row.text("id")))
    if (b.at("id").as_string() == id) baseline = b.as_object();
  // The count is taken before the tasks are moved into the reply.
  auto n = tasks.size();
  return http::ok({{"baseline", std::move(baseline)},
                   {"baselineTasks", std::move(tasks)},
                   {"message", "Baseline " + in_quotes(name) + " saved (" + std::to_string(n) + " tasks)"}});
}

http::Response delete_baseline(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::edit);
  auto baseline = db->query_one(sql::kBaselineById, {req.query("baselineId").value_or(""), p.row.text("id")});
  if (!baseline) throw http::HttpError(404, "Baseline not found");
  db->exec(sql::kDeleteBaseline, {baseline->text("id"), p.row.text("id")});
  return http::ok({{"message", "Baseline " + in_quotes(baseline->text("name")) + " deleted"}});
}

http::Response list_revisions(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::view);
  json::array out;
  for (const auto& r : db->query(sql::kRevisions, {p.row.text("id")})) {
    auto first = r.optional_text("first_name").value_or(""), last = r.optional_text("last_name").value_or("");
    // Joins first and last name with a space, or uses whichever one is present.
    auto name = first.empty() ? last : last.empty() ? first : first + " " + last;
    out.push_back({{"id", r.text("id")},
                   {"revisionNumber", r.integer("revision_number")},
                   {"userId", nullable(r.optional_text("user_id"))},
                   {"userName", name.empty() ? nullable(r.optional_text("email")) : json::value(name)},
                   {"savedAt", r.text("saved_at")},
                   {"changeSummary", r.text("change_summary")},
                   {"changeDetail", parsed(r, "change_detail", json::array{})}});
  }
  return http::ok({{"revisions", std::move(out)}});
}

}  // namespace

void register_history_routes(App& app) {
  // Reading needs kViewCode; changing needs kCreateCode.
  const auto view = http::permission(kViewCode), create = http::permission(kCreateCode);
  // Wraps a plain handler function into a route lambda that captures app.
  auto route = [&app](http::Response (*h)(App&, http::Request&)) { return [&app, h](http::Request& req) { return h(app, req); }; };
  app.router.get(kProgram + "/views", view, route(list_views));
  app.router.post(kProgram + "/views", create, route(save_view));
  app.router.del(kProgram + "/views", create, route(delete_view));
  app.router.get(kProgram + "/baselines", view, route(list_baselines));
  app.router.post(kProgram + "/baselines", create, route(save_baseline));
  app.router.del(kProgram + "/baselines", create, route(delete_baseline));
  app.router.get(kProgram + "/revisions", view, route(list_revisions));
}

}  // namespace vanoku::program
