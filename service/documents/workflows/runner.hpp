#pragma once
// Running review workflows for the modules whose records go through one. A module needs two calls:
//
//   auto started = workflows::start(app, access, user_id, {.template_id = id, .record_type = "document",
//                                   .record_id = doc, .workflow_type = "submittal", .name = title});
//   auto model = workflows::progress(*app.db, "document", doc, access.organisation_user_id);
//
// and, for its response route, workflows::respond with a hook that writes the outcome onto its
// record when the workflow completes. Every illegal move is refused with an HttpError carrying a
// clear message (engine.hpp holds the rules). Mails go out after the change is committed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::workflows {

struct StartRequest {
  std::string template_id;
  std::string record_type, record_id;  // the module's record the workflow serves
  std::string workflow_type;           // the template type its records take
  std::string name;                    // the workflow's name (the record's title)
  std::optional<std::string> description;
  std::vector<std::string> document_ids;  // register documents under review
};
// Starts a workflow from a template switched on for the project; returns its id. 404 for a template
// the project cannot use, 400 for one of another type or with a step nobody answers, 409 while the
// record has a workflow running.
std::string start(App& app, const permissions::ProjectAccess& access, const std::string& user_id, const StartRequest& request);

struct StepAnswer {
  std::string step_id, status;
  std::optional<std::string> comments;
  boost::json::array attachments;  // [{fileKey, fileName, fileSize, contentType}]
};
struct Answered {
  std::string workflow_status;
  std::optional<std::string> outcome;  // when the workflow completed
  bool step_completed = false;
};
// Called inside the answer's transaction when the workflow completes, with its outcome (none when
// only comments came).
using OnComplete = std::function<void(db::Connection& tx, const std::optional<std::string>& outcome)>;
// Records the user's answer to the current step of the workflow and advances it.
Answered respond(App& app, const std::string& workflow_id, const permissions::ProjectAccess& access,
                 const std::string& user_id, const StepAnswer& answer, const OnComplete& on_complete = {});
// Inside a transaction holding the workflow (an OnComplete hook): starts it again at the step, whose
// answers and those of the later steps are cleared (the activity keeps them). For a rejection that
// sends the work back to an earlier step.
void reopen(db::Connection& tx, const std::string& workflow_id, const std::string& step_id, const std::string& user_id);
// Cancels a workflow that has not ended.
void cancel(App& app, const std::string& workflow_id, const std::string& user_id);

// The record's latest workflow, none when it never had one.
std::optional<db::Row> latest(db::Connection& db, const std::string& record_type, const std::string& record_id);
// The progress model: {workflowId, workflowStatus, outcome, name, dateStarted, dateCompleted,
// steps: [{id, name, order, status, allowParallel, outcome, decidedBy, dateCompleted, reviewers: [...]}],
// documents, canRespond (the viewer is an approver of the current step who has not answered)}.
boost::json::object progress(db::Connection& db, const db::Row& workflow, const std::string& viewer_organisation_user_id);
// The workflow's activity: [{id, userId, dateCreated, action, description, metadata}].
boost::json::array activity(db::Connection& db, const std::string& workflow_id);

}  // namespace vanoku::workflows
