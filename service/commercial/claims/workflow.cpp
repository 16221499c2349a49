/*
 * Runs the review workflow of a claim or variation for its callers. workflow_json reads the
 * record's latest workflow as a progress model for a page. checked_decision validates a reviewer's
 * answer. answer finds the viewer's step in progress, checks any step to revert to, and then has
 * workflows::respond record the answer. All checks use a plain connection that is released before
 * respond runs, and the caller's approved or rejected callback runs only on the connection respond
 * passes in once it reports an outcome.
 */
#include "commercial/claims/workflow.hpp"

#include "app.hpp"
#include "core/clock.hpp"
#include "documents/workflows/engine.hpp"
#include "documents/workflows/runner.hpp"
#include "documents/workflows/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::claims {

namespace json = boost::json;

json::value workflow_json(db::Connection& db, const kit::Loaded& c, const char* record_type, const std::string& record_id) {
  auto w = workflows::latest(db, record_type, record_id);
  if (!w) return nullptr;
  auto model = workflows::progress(db, *w, c.access.organisation_user_id);
  // userCanAct is canRespond narrowed further: a viewer whose project access is archived cannot
  // act.
  model["userCanAct"] = model["canRespond"].as_bool() && !c.access.archived;
  return model;
}

// decision_key lets callers choose the field name; variations pass "decision" after writing it
// from their action.
Decision checked_decision(const json::object& body, const char* decision_key) {
  kit::Form form(body, "Failed to process approval");
  auto status = form.choice(decision_key, {.label = "Decision"}, {"approved", "rejected"});
  if (!status && !form.faulted(decision_key)) form.fault(decision_key, "Say whether the step is approved or rejected");
  auto comments = form.text("comments", {.label = "Comments", .max = 5000});
  auto revert = form.id("revertToStep", {.label = "Step to revert to"});
  // A revert target is accepted only with a rejection.
  if (revert && status == "approved") form.fault("revertToStep", "Only a rejection sends the workflow back to a step");
  form.done();
  return {*status, comments, revert};
}

void answer(App& app, const kit::Loaded& c, const std::string& user_id, const char* record_type, const std::string& record_id, const Decision& d,
            const std::function<void(db::Connection&)>& approved, const std::function<void(db::Connection&)>& rejected) {
  std::string workflow_id, step_id;
  {
    auto db = app.db->acquire();
    auto w = workflows::latest(*db, record_type, record_id);
    if (!w) throw http::HttpError(404, "There is no approval workflow to answer");
    workflow_id = w->text("id");
    auto model = workflows::progress(*db, *w, c.access.organisation_user_id);
    if (!model.at("canRespond").as_bool()) throw http::HttpError(403, "Awaiting approval from another reviewer.");
    std::optional<std::int64_t> current_order;
    // If more than one step were in progress, the last one listed would be the one used.
    for (const auto& s : model.at("steps").as_array())
      if (s.at("status").as_string() == "in_progress") {
        step_id = std::string(s.at("id").as_string());
        current_order = s.at("order").to_number<std::int64_t>();
      }
    if (step_id.empty()) throw http::HttpError(409, "The workflow has no step in progress");
    // The revert target must be a step of this workflow with a lower order than the current one.
    // With the current order at 3, a step of order 1 passes, while order 3 or an unknown id fails
    // validation.
    if (d.revert_to_step) {
      bool earlier = false;
      for (const auto& s : model.at("steps").as_array())
        if (s.at("id").as_string() == *d.revert_to_step && s.at("order").to_number<std::int64_t>() < *current_order) earlier = true;
      if (!earlier) throw http::ValidationError({{"revertToStep", {"Choose an earlier step of this workflow"}}}, "Failed to process approval");
    }
  }
  workflows::respond(app, workflow_id, c.access, user_id, {.step_id = step_id, .status = d.status, .comments = d.comments},
                     [&](db::Connection& tx, const std::optional<std::string>& outcome) {
                       // No outcome means the answer was recorded but the workflow is not decided
                       // yet, so the record stays as it is. A deciding rejection either reopens
                       // the chosen step or calls rejected; any other outcome calls approved.
                       if (!outcome) return;
                       if (workflows::decides_against(*outcome)) {
                         if (d.revert_to_step) workflows::reopen(tx, workflow_id, *d.revert_to_step, user_id);
                         else rejected(tx);
                         return;
                       }
                       approved(tx);
                     });
}

}  // namespace vanoku::claims
