// Observations of a project (hazards, defects, non-conformances), numbered per project. This holds
// the record and what inspections need of it: raising one (from an inspection item, whose
// inspection must still be open to changes, or standalone), reading it, and closing it. An
// inspection cannot close while an observation raised from one of its items is open.
#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/kit.hpp"

namespace vanoku::observations {

namespace json = boost::json;

namespace {

// ---- SQL
constexpr const char* kColumns =
    "o.id, o.organisation_id, o.project_id, o.observation_number, o.observation_type_id, o.description, o.priority, "
    "o.status, o.location_id, o.source_type, o.source_id, o.assigned_to_org_id, o.assigned_to_user_id, o.due_date, "
    "o.raised_by_id, o.raised_at, o.closed_by_id, o.closed_at, o.created_at, o.updated_at";
const std::string kObservationInProject = std::string("SELECT ") + kColumns + " FROM observations o WHERE o.id = $1 AND o.project_id = $2";
// The counter row is raised inside the raising transaction (see next_number).
constexpr const char* kStartCounter =
    "INSERT INTO observation_counters (project_id, last_number) VALUES ($1, 0) ON CONFLICT (project_id) DO NOTHING";
constexpr const char* kRaiseCounter =
    "UPDATE observation_counters SET last_number = last_number + 1 WHERE project_id = $1 RETURNING last_number";
constexpr const char* kInsert =
    "INSERT INTO observations (id, organisation_id, project_id, observation_number, observation_type_id, description, "
    "priority, status, location_id, source_type, source_id, assigned_to_org_id, assigned_to_user_id, due_date, "
    "raised_by_id, raised_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, 'open', $8, $9, $10, $11, $12, "
    "$13, $14, $15, $15, $15)";
constexpr const char* kClose =
    "UPDATE observations SET status = 'closed', closed_by_id = $1, closed_at = $2, updated_at = $2 WHERE id = $3 AND "
    "status <> 'closed'";
// An item of an inspection of the project, with its inspection's status.
constexpr const char* kInspectionItem =
    "SELECT x.id, i.status FROM inspection_items x JOIN inspections i ON i.id = x.inspection_id WHERE x.id = $1 AND "
    "i.project_id = $2";
constexpr const char* kLocationInProject = "SELECT id FROM inspection_locations WHERE id = $1 AND project_id = $2";

constexpr std::size_t kMaxDescription = 5000;
const kit::RowShape kShape{
    {"id", "id"},
    {"projectId", "project_id"},
    {"observationNumber", "observation_number", kit::integer},
    {"observationTypeId", "observation_type_id", kit::nullable},
    {"description", "description"},
    {"priority", "priority"},
    {"status", "status"},
    {"locationId", "location_id", kit::nullable},
    {"sourceType", "source_type", kit::nullable},
    {"sourceId", "source_id", kit::nullable},
    {"assignedToOrgId", "assigned_to_org_id", kit::nullable},
    {"assignedToUserId", "assigned_to_user_id", kit::nullable},
    {"dueDate", "due_date", kit::nullable},
    {"raisedById", "raised_by_id"},
    {"raisedAt", "raised_at"},
    {"closedById", "closed_by_id", kit::nullable},
    {"closedAt", "closed_at", kit::nullable},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

const std::string kBase = "/api/observations/{organisationId}/{projectId}";

// The project's next observation number: the counter row is raised inside the caller's transaction,
// so observations raised at the same moment queue on it and never share or skip a number. The first
// observation of a project starts the counter; when two start it at once, one insert waits for the
// other and then leaves the row alone.
std::int64_t next_number(db::Connection& tx, const std::string& project_id) {
  tx.exec(kStartCounter, {project_id});
  return tx.query_one(kRaiseCounter, {project_id})->integer("last_number");
}

http::Response raise(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  const auto& user = req.require_user();
  kit::Form form(body, "Please fill in all required fields.");
  auto description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  if (!description && !form.faulted("description")) form.fault("description", "Description is required");
  auto priority = form.choice("priority", {.label = "Priority"}, {"critical", "high", "medium", "low"}).value_or("medium");
  auto status = form.choice("status", {.label = "Status"}, {"open"});
  auto source_type = form.choice("sourceType", {.label = "Source"}, {"inspection_item"});
  auto source_id = form.id("sourceId", {.label = "Source"});
  auto type_id = form.id("observationTypeId", {.label = "Observation type"});
  auto location_id = form.id("locationId", {.label = "Location"});
  auto org_id = form.id("assignedToOrgId", {.label = "Assigned organisation"});
  auto user_id = form.id("assignedToUserId", {.label = "Assigned person"});
  auto due = form.date("dueDate", {.label = "Due date"});
  if (source_type && !source_id && !form.faulted("sourceId")) form.fault("sourceId", "Name the item the observation is raised from");
  (void)status;
  form.done();
  return app.db->transaction([&](db::Connection& tx) {
    if (source_type) {
      auto item = tx.query_one(kInspectionItem, {*source_id, access.project_id});
      if (!item) throw http::HttpError(404, "Inspection item not found");
      if (item->text("status") == "closed")
        throw http::HttpError(409, "This inspection is closed and can no longer be changed.");
    }
    if (location_id && !tx.query_one(kLocationInProject, {*location_id, access.project_id}))
      throw http::HttpError(404, "Location not found");
    auto number = next_number(tx, access.project_id);
    auto id = core::new_id();
    auto now = core::now_text();
    tx.exec(kInsert, {id, access.host_organisation_id, access.project_id, number, type_id, *description, priority,
                      location_id, source_type, source_id, org_id, user_id, due, user.id, now});
    return http::ok({{"data", {{"id", id}, {"observationNumber", number}}}});
  });
}

kit::Loaded load(App& app, const http::Request& req) {
  return kit::load_in_project(app, req, kObservationInProject, req.param("observationId"), "Observation not found");
}

// Closing out: those who manage observations, or inspectors, who verify the work on site.
http::Response change(App& app, http::Request& req) {
  auto m = load(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto action = form.choice("action", {.label = "Action"}, {"close"});
  if (!action && !form.faulted("action")) form.fault("action", "Send an action");
  form.done();
  if (!m.access.may("can_manage_observations") && !m.access.may("can_execute_inspections"))
    throw http::HttpError(403, "You don't have permission to close observations.");
  const auto& user = req.require_user();
  auto db = app.db->acquire();
  if (db->exec(kClose, {user.id, core::now_text(), m.row.text("id")}) == 0)
    throw http::HttpError(409, "This observation is closed already.");
  return http::ok({{"data", kit::to_json(*db->query_one(kObservationInProject, {m.row.text("id"), m.access.project_id}), kShape)}});
}

}  // namespace

}  // namespace vanoku::observations

namespace vanoku {
void register_observation_routes(App& app) {
  using namespace observations;
  app.router.post(kBase, http::permission("can_create_observations"), [&app](http::Request& req) { return raise(app, req); });
  app.router.get(kBase + "/{observationId}", http::permission("can_view_observations"),
                 [&app](http::Request& req) { return http::ok({{"data", kit::to_json(load(app, req).row, kShape)}}); });
  app.router.patch(kBase + "/{observationId}", http::permission("can_view_observations"),
                   [&app](http::Request& req) { return change(app, req); });
}
}  // namespace vanoku
