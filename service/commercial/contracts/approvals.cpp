// A contract's execution approval: a new contract submitted with its execution workflow template
// goes through that review workflow; its approvers answer from the contract's page or the approvals
// queue. Approving the last step executes the contract; a rejection either sends the work back to
// an earlier step or cancels the workflow.
#include <algorithm>

#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "documents/workflows/engine.hpp"
#include "documents/workflows/runner.hpp"
#include "documents/workflows/sql.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

constexpr const char* kRecordType = "contract";
constexpr const char* kExecutionType = "contract_execution";
constexpr std::size_t kMaxComments = 5000;

// What the queue and the contract show of where its execution stands.
std::string execution_status(const db::Row& w) {
  auto state = workflows::parse_state(w.text("status")).value_or(workflows::State::draft);
  switch (state) {
    case workflows::State::draft: return "draft";
    case workflows::State::in_progress: return "pending_approval";
    case workflows::State::cancelled: return "cancelled";
    case workflows::State::completed: {
      auto outcome = w.optional_text("outcome");
      return outcome && workflows::decides_against(*outcome) ? "cancelled" : "executed";
    }
  }
  return "draft";
}

}  // namespace

json::array workflow_templates_of(db::Connection& db, const permissions::ProjectAccess& access, const char* type) {
  json::array out;
  for (const auto& t : db.query(workflows::sql::kProjectTemplates, {access.project_id, access.host_organisation_id, std::string(type)}))
    if (t.boolean("is_active"))
      out.push_back({{"id", t.text("id")}, {"name", t.text("name")}, {"scope", t.is_null("project_id") ? "Organisation" : "Project"}});
  return out;
}

bool usable_template(db::Connection& db, const permissions::ProjectAccess& access, const char* type, const std::string& id) {
  auto list = workflow_templates_of(db, access, type);
  return std::any_of(list.begin(), list.end(), [&](const json::value& t) { return t.at("id").as_string() == id; });
}

void start_execution_workflow(App& app, const permissions::ProjectAccess& access, const std::string& user_id,
                              const std::string& contract_id, const std::string& name, const std::string& template_id) {
  workflows::start(app, access, user_id,
                   {.template_id = template_id, .record_type = kRecordType, .record_id = contract_id,
                    .workflow_type = kExecutionType, .name = name, .description = std::nullopt, .document_ids = {}});
}

json::value execution_workflow_json(db::Connection& db, const kit::Loaded& c) {
  auto w = workflows::latest(db, kRecordType, c.row.text("id"));
  if (!w) return nullptr;
  auto model = workflows::progress(db, *w, c.access.organisation_user_id);
  model["userCanAct"] = model["canRespond"].as_bool() && !c.access.archived;
  model["executionStatus"] = execution_status(*w);
  return model;
}

namespace {

// The contract's execution workflow, the step the viewer answers (with its order) and the step to
// go back to, checked before anything is written.
http::Response answer_step(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  auto body = req.json();
  kit::Form form(body, "Failed to process decision");
  auto action = form.choice("action", {.label = "Decision"}, {"approved", "rejected"});
  if (!action && !form.faulted("action")) form.fault("action", "Say whether the step is approved or rejected");
  auto step_id = form.id("stepId", {.label = "Step"});
  if (!step_id && !form.faulted("stepId")) form.fault("stepId", "Step is required");
  auto comments = form.text("comments", {.label = "Comments", .max = kMaxComments});
  auto revert = form.id("revertToStep", {.label = "Step to revert to"});
  if (revert && action == "approved") form.fault("revertToStep", "Only a rejection sends the workflow back to a step");
  form.done();

  std::string workflow_id;
  {
    auto db = app.db->acquire();
    auto w = workflows::latest(*db, kRecordType, c.row.text("id"));
    if (!w) throw http::HttpError(404, "This contract has no approval workflow");
    workflow_id = w->text("id");
    if (revert) {
      auto steps = db->query(workflows::sql::kSteps, {workflow_id});
      auto order_of = [&](const std::string& id) -> std::optional<std::int64_t> {
        for (const auto& s : steps)
          if (s.text("id") == id) return s.integer("step_order");
        return std::nullopt;
      };
      auto target = order_of(*revert), current = order_of(*step_id);
      if (!target || !current || *target >= *current)
        throw http::ValidationError({{"revertToStep", {"Choose an earlier step of this workflow"}}}, "Failed to process decision");
    }
  }

  const auto& user = req.require_user();
  const auto contract_id = c.row.text("id");
  workflows::respond(app, workflow_id, c.access, user.id, {.step_id = *step_id, .status = *action, .comments = comments},
                     [&](db::Connection& tx, const std::optional<std::string>& outcome) {
                       auto now = core::now_text();
                       if (outcome && workflows::decides_against(*outcome)) {
                         // Sent back to an earlier step, or else the execution is called off.
                         if (revert) workflows::reopen(tx, workflow_id, *revert, user.id);
                         else tx.exec(workflows::sql::kCancelWorkflow, {workflow_id, now});
                         return;
                       }
                       tx.exec(sql::kDateExecution, {now.substr(0, 10), now, contract_id});
                       add_event(tx, c, "contract.dates.updated", {{"contractExecutionDate", now.substr(0, 10)}}, user.id);
                     });
  auto db = app.db->acquire();
  return http::ok({{"success", true},
                   {"workflow", execution_workflow_json(*db, c)},
                   {"message", *action == "approved" ? "Step approved successfully" : "Workflow decision recorded"}});
}

// One contract in the viewer's queue, with its workflow as the queue shows it.
json::object queue_row(const db::Row& row, const json::object& model) {
  const auto& steps = model.at("steps").as_array();
  const json::object* current = nullptr;
  for (const auto& s : steps)
    if (s.at("status").as_string() == "in_progress") current = &s.as_object();
  json::array participants;
  if (current)
    for (const auto& r : current->at("reviewers").as_array())
      participants.push_back({{"name", r.at("name")}, {"status", r.at("hasResponded").as_bool() ? r.at("responseStatus") : json::value("pending")}});
  return {{"id", row.text("id")},
          {"workflowId", row.text("workflow_id")},
          {"contractNumber", row.text("contract_number")},
          {"title", row.text("title")},
          {"contractedOrganisation", {{"id", row.text("contracted_organisation_id")}, {"name", row.text("contracted_organisation_name")}, {"logoUrl", nullptr}}},
          {"status", "pending_approval"},
          {"contractValue", row.is_null("total_contract_value_cents") ? json::value(nullptr)
                                                                        : json::value(kit::money_text(row.integer("total_contract_value_cents")))},
          {"contractCurrency", row.text("contract_currency")},
          {"workflow", {{"currentStepOrder", current ? current->at("order") : json::value(nullptr)},
                        {"currentStepName", current ? current->at("name") : json::value(nullptr)},
                        {"totalSteps", steps.size()},
                        {"participants", std::move(participants)}}},
          {"submitted", model.at("dateStarted")}};
}

// Whether the viewer answers a step after the current one (and has not answered it).
bool upcoming_for(const json::object& model, const std::string& viewer) {
  bool past_current = false;
  for (const auto& s : model.at("steps").as_array()) {
    if (s.at("status").as_string() == "in_progress") {
      past_current = true;
      continue;
    }
    if (!past_current || s.at("status").as_string() != "pending") continue;
    for (const auto& r : s.at("reviewers").as_array())
      if (r.at("organisationUserId").as_string() == viewer && !r.at("hasResponded").as_bool()) return true;
  }
  return false;
}

// The approvals queues: the viewer's contracts awaiting execution approval, split into those the
// viewer answers now and those coming to the viewer at a later step. Claims and variations join
// when they go through workflows of their own.
http::Response queue_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array ready, upcoming;
  for (const auto& row : db->query(sql::kApprovalQueue, {access.project_id, access.organisation_user_id, access.organisation_id, access.is_host})) {
    auto w = db->query_one(workflows::sql::kWorkflowById, {row.text("workflow_id")});
    if (!w) continue;
    auto model = workflows::progress(*db, *w, access.organisation_user_id);
    bool now = model.at("canRespond").as_bool() && !access.archived;
    if (now) ready.push_back(queue_row(row, model));
    else if (upcoming_for(model, access.organisation_user_id)) upcoming.push_back(queue_row(row, model));
  }
  auto queue = [](json::array r, json::array u) { return json::object{{"ready", std::move(r)}, {"upcoming", std::move(u)}}; };
  return http::ok({{"contracts", queue(std::move(ready), std::move(upcoming))},
                   {"claims", queue({}, {})},
                   {"variations", queue({}, {})}});
}

}  // namespace

void register_approval_routes(App& app) {
  const auto view = http::permission("can_view_contracts");
  // Who answers is the workflow's business: an approver of the step in progress.
  app.router.post(kContractBase + "/workflow", view, [&app](http::Request& req) { return answer_step(app, req); });
  app.router.get(kProjectData + "/workflows", view, [&app](http::Request& req) { return queue_page(app, req); });
}

}  // namespace vanoku::contracts
