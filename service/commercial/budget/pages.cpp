// The budget screens' route data: the budget with its roll-up (or a snapshot of it), the change
// log, the snapshots and a row's notes.
#include "app.hpp"
#include "commercial/budget/rollup.hpp"
#include "commercial/budget/routes.hpp"
#include "commercial/budget/sql.hpp"
#include "context/json_fields.hpp"
#include "kit/rows.hpp"

namespace vanoku::budget {

namespace json = boost::json;

// Any lock row for the project counts as locked; the lock's time and user are not read here.
bool locked(db::Connection& db, const std::string& project_id) { return db.query_one(sql::kLock, {project_id}).has_value(); }

namespace {

// Joins first and last name with a space, or uses whichever one is present. For example, first
// "Ana" with an empty last gives "Ana". With neither name it falls back to the email, and with no
// email either it gives an empty string.
std::string person_name(const db::Row& r) {
  auto first = r.optional_text("first_name").value_or(""), last = r.optional_text("last_name").value_or("");
  auto name = first.empty() ? last : last.empty() ? first : first + " " + last;
  return name.empty() ? r.optional_text("email").value_or("") : name;
}

// Keeps the newest-first order of kSnapshots. budget_page and snapshot_page both use it, so the
// two screens list snapshots the same way.
json::array snapshots_json(db::Connection& db, const std::string& project_id) {
  json::array out;
  for (const auto& r : db.query(sql::kSnapshots, {project_id}))
    out.push_back({{"id", r.text("id")},
                   {"label", r.text("label")},
                   {"description", context::nullable(r.optional_text("description"))},
                   {"dateCreated", r.text("created_at")},
                   {"entryCount", r.integer("entry_count")},
                   {"createdBy", person_name(r)}});
  return out;
}

// Binds the project as $1 and the host organisation as $2, which is the order kActiveCostCodes and
// kActiveCostTypes expect. Only entries switched on for the project come back.
json::array code_list(db::Connection& db, const char* statement, const permissions::ProjectAccess& access) {
  json::array out;
  for (const auto& r : db.query(statement, {access.project_id, access.host_organisation_id}))
    out.push_back({{"id", r.text("id")}, {"code", r.text("code")}, {"name", r.text("name")}});
  return out;
}

http::Response budget_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  require_host(access);
  auto db = app.db->acquire();
  std::optional<db::Row> snapshot;
  // An empty snapshotId is treated the same as no snapshotId, so the live budget is shown.
  if (auto id = req.query("snapshotId"); id && !id->empty()) {
    // The lookup is scoped to the project, so an id from another project gets a 404 rather than
    // its rows.
    snapshot = db->query_one(sql::kSnapshotInProject, {*id, access.project_id});
    if (!snapshot) throw http::HttpError(404, "Snapshot not found");
  }
  auto out = http::ok_writer(1 << 16);
  // The budgetRows key must be written before the rows stream into the same writer as one array.
  out.key("budgetData").begin_object().key("budgetRows");
  if (snapshot) write_snapshot_rows(out, *db, snapshot->text("id"));
  else RowsWriter(*db, access.project_id).write_all(out);
  // Names come from every cost code of the host organisation, switched on or not, unlike the
  // costCodes list below.
  json::array names;
  for (const auto& r : db->query(sql::kCostCodeNames, {access.host_organisation_id}))
    names.push_back({{"code", r.text("code")}, {"name", r.text("name")}});
  out.member("costCodes", json::value(code_list(*db, sql::kActiveCostCodes, access)))
      .member("costTypes", json::value(code_list(*db, sql::kActiveCostTypes, access)))
      .member("costCodeNames", json::value(std::move(names)))
      .member("budgetLocked", locked(*db, access.project_id))
      .member("snapshots", json::value(snapshots_json(*db, access.project_id)));
  // With no snapshot, currentSnapshot is still written, as null, so the member is always present.
  if (snapshot)
    out.member("currentSnapshot", json::value(json::object{{"id", snapshot->text("id")},
                                                           {"label", snapshot->text("label")},
                                                           {"description", context::nullable(snapshot->optional_text("description"))},
                                                           {"dateCreated", snapshot->text("created_at")}}));
  else out.key("currentSnapshot").null();
  out.member("organisationId", access.host_organisation_id)
      .member("projectId", access.project_id)
      .member("canManage", access.may("can_manage_budget"))
      .end_object();
  return http::ok_from(std::move(out));
}

http::Response history_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  require_host(access);
  auto db = app.db->acquire();
  json::array history;
  for (const auto& r : db->query(sql::kHistory, {access.project_id})) {
    json::value payload;
    // An unparsable payload becomes an empty object, so the event is still listed and from_payload
    // finds nothing.
    try {
      payload = json::parse(r.text("payload"));
    } catch (const std::exception&) {
      payload = json::object{};
    }
    // A deleted row's code and description live on in the event's payload.
    auto from_payload = [&](const char* key) -> json::value {
      // Returns a value only when the payload holds a string under the key; any other type, or a
      // missing key, gives null.
      if (payload.is_object())
        if (const auto* v = payload.as_object().if_contains(key); v && v->is_string()) return *v;
      return nullptr;
    };
    history.push_back({{"id", r.text("id")},
                       {"eventType", r.text("event_type")},
                       {"budgetCode", r.is_null("budget_code") ? from_payload("budgetCode") : json::value(r.text("budget_code"))},
                       {"budgetDescription", r.is_null("description") ? from_payload("description") : json::value(r.text("description"))},
                       {"performedBy", {{"name", person_name(r)}, {"email", context::nullable(r.optional_text("email"))}}},
                       {"dateCreated", r.text("created_at")},
                       {"payload", std::move(payload)}});
  }
  return http::ok({{"history", std::move(history)}});
}

http::Response snapshot_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  require_host(access);
  auto db = app.db->acquire();
  return http::ok({{"snapshots", snapshots_json(*db, access.project_id)}, {"canManage", access.may("can_manage_budget")}});
}

http::Response notes(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  require_host(access);
  auto db = app.db->acquire();
  // kNotes filters only by budget id, so this check is what stops one project's route from reading
  // another project's notes.
  if (!db->query_one(sql::kBudgetInProject, {req.param("budgetId"), access.project_id}))
    throw http::HttpError(404, "Budget item not found");
  json::array entries;
  for (const auto& r : db->query(sql::kNotes, {req.param("budgetId")}))
    entries.push_back({{"id", r.text("id")},
                       {"note", r.text("note")},
                       {"dateCreated", r.text("created_at")},
                       {"dateModified", r.text("updated_at")},
                       {"createdBy", {{"name", person_name(r)}, {"email", context::nullable(r.optional_text("email"))}}}});
  return http::ok({{"entries", std::move(entries)}});
}

}  // namespace

// Every route needs can_manage_budget. The lambdas hold app by reference, so app must outlive the
// router.
void register_page_routes(App& app) {
  const auto budget = http::permission("can_manage_budget");
  app.router.get(kProjectData, budget, [&app](http::Request& req) { return budget_page(app, req); });
  app.router.get(kProjectData + "/history", budget, [&app](http::Request& req) { return history_page(app, req); });
  app.router.get(kProjectData + "/snapshot", budget, [&app](http::Request& req) { return snapshot_page(app, req); });
  app.router.get(kChanges + "/{budgetId}/notes", budget, [&app](http::Request& req) { return notes(app, req); });
}

}  // namespace vanoku::budget
