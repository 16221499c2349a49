// Starting, answering and cancelling workflows under the rules of engine.hpp, and the progress
// model every module shows.
#include "documents/workflows/runner.hpp"

#include <algorithm>
#include <map>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/workflows/engine.hpp"
#include "documents/workflows/sql.hpp"
#include "documents/workflows/templates.hpp"
#include "http/message.hpp"
#include "kit/rows.hpp"
#include "mail/mailer.hpp"

namespace vanoku::workflows {

namespace json = boost::json;

namespace {

// Mail gathered inside a transaction and sent only after it returns.
struct Notice {
  std::string to, subject, text;
};

// Joins the two name columns with a space only when both are present. First "A" and last "B" give
// "A B", first "A" alone gives "A", and neither gives "Unknown".
std::string name_of(const db::Row& person) {
  auto first = person.optional_text("first_name").value_or("");
  auto last = person.optional_text("last_name").value_or("");
  auto name = first + (first.empty() || last.empty() ? "" : " ") + last;
  return name.empty() ? "Unknown" : name;
}

std::string user_name(db::Connection& db, const std::string& user_id) {
  auto row = db.query_one(sql::kUserName, {user_id});
  return row ? name_of(*row) : "Unknown";
}

// Numbers each entry by the count of entries the workflow already has, so the first is 0 and the
// third is 2. It is called with the transaction's connection, so the count sees the rows written
// earlier in it.
void write_activity(db::Connection& tx, const std::string& workflow_id, const std::optional<std::string>& user_id,
                    const std::string& action, const std::string& description, const json::object& metadata) {
  auto n = tx.query_one(sql::kActivityCount, {workflow_id})->integer("n");
  tx.exec(sql::kInsertActivity, {core::new_id(), workflow_id, n, user_id, action, description,
                                 json::serialize(metadata), core::now_text()});
}

// The approvers of a step, asked to answer it.
std::vector<Notice> review_requests(const db::Rows& participants, const std::string& step_id, const std::string& step_name,
                                    const std::string& workflow_name) {
  std::vector<Notice> out;
  // Only participants of the given step with a non-empty email are asked; the others are skipped
  // without a notice.
  for (const auto& p : participants)
    if (p.text("step_id") == step_id && !p.optional_text("email").value_or("").empty())
      out.push_back({p.text("email"), "Review requested: " + workflow_name,
                     "Hello " + name_of(p) + ",\n\nYour review is requested on the step \"" + step_name + "\" of \"" +
                         workflow_name + "\".\n"});
  return out;
}

// Each send failure is swallowed on its own, so one bad address does not stop the remaining
// notices.
void send_all(App& app, const std::vector<Notice>& notices) {
  // The change is committed: a mail that cannot be handed over does not undo it.
  for (const auto& n : notices) {
    try {
      app.mailer->send({.to = n.to, .subject = n.subject, .text = n.text, .html = ""});
    } catch (const std::exception&) {
    }
  }
}

// Builds the storage-free Step that engine.hpp judges from one step row and the workflow's
// participant and response rows. Only rows whose step_id matches are kept.
Step step_view(const db::Row& step, const db::Rows& participants, const db::Rows& responses) {
  Step s{step.text("id"), step.text("status"), step.boolean("allow_parallel"), {}, {}};
  for (const auto& p : participants)
    if (p.text("step_id") == s.id) {
      auto type = p.text("type");
      // A participant counts as approver when its type is "reviewer" or "approver"; start writes
      // "approver" for every participant.
      s.reviewers.push_back({p.text("organisation_user_id"), type == "reviewer" || type == "approver", p.boolean("is_required")});
    }
  for (const auto& r : responses)
    if (r.text("step_id") == s.id) s.answers.push_back({r.text("reviewer_id"), r.text("status")});
  return s;
}

}  // namespace

std::string start(App& app, const permissions::ProjectAccess& access, const std::string& user_id, const StartRequest& request) {
  std::string id = core::new_id();
  std::vector<Notice> notices;
  app.db->transaction([&](db::Connection& tx) {
    auto t = tx.query_one(sql::kTemplateById, {request.template_id});
    // A template is usable when it belongs to this project, or when it is an organisation template
    // of the host organisation that kTemplateActive finds for this project. Any other template,
    // like a missing one, is answered with 404.
    bool usable = t && (t->optional_text("project_id") == access.project_id ||
                        (t->is_null("project_id") && t->text("organisation_id") == access.host_organisation_id &&
                         tx.query_one(sql::kTemplateActive, {request.template_id, access.project_id})));
    if (!usable) throw http::HttpError(404, "Workflow template not found");
    if (t->text("template_type") != request.workflow_type)
      throw http::HttpError(400, "This workflow template is not for this kind of record");
    // At most one running workflow per record: a second start for the same record type and id is
    // refused with 409.
    if (tx.query_one(sql::kRunningOfRecord, {request.record_type, request.record_id}))
      throw http::HttpError(409, "A workflow is already in progress for this record");
    auto steps = stored_steps(*t);
    if (steps.empty()) throw http::HttpError(400, "This workflow template has no steps");
    auto now = core::now_text();
    tx.exec(sql::kInsertWorkflow, {id, access.host_organisation_id, access.project_id, request.template_id, request.name,
                                   request.description, request.workflow_type, request.record_type, request.record_id,
                                   user_id, now, std::string(state_name(transition(State::draft, Move::start).to))});
    std::string first_step_id, first_step_name;
    for (const auto& s : steps) {
      // Checked step by step while rows are being written. A later step with no approvers throws
      // after earlier steps were inserted in this transaction.
      if (s.reviewers.empty())
        throw http::HttpError(400, "Step " + std::to_string(s.order) + " of this template has no approvers");
      auto step_id = core::new_id();
      bool first = first_step_id.empty();
      if (first) first_step_id = step_id, first_step_name = s.name;
      // Only the first step starts in progress and gets a start date; the others wait as pending
      // until respond starts them in order.
      tx.exec(sql::kInsertStep, {step_id, id, s.id, s.name, s.description, s.order, first ? "in_progress" : "pending",
                                 std::int64_t(s.required), std::int64_t(s.parallel),
                                 first ? std::optional<std::string>(now) : std::nullopt, now});
      for (const auto& r : s.reviewers) {
        // Each template reviewer must still be a person of the project. The participant row copies
        // that person's user and organisation ids at start.
        auto person = tx.query_one(sql::kProjectPerson, {access.project_id, r.user_id});
        if (!person)
          throw http::HttpError(400, "An approver of step " + std::to_string(s.order) + " is no longer a person of this project");
        tx.exec(sql::kInsertParticipant, {core::new_id(), id, step_id, r.user_id, person->text("user_id"),
                                          person->text("organisation_id"), "approver", std::int64_t(r.required), now});
      }
    }
    std::int64_t order = 0;
    // Linked documents keep the order of the request, numbered from 0.
    for (const auto& d : request.document_ids) tx.exec(sql::kInsertDocument, {core::new_id(), id, d, order++, now});
    write_activity(tx, id, user_id, "started", user_name(tx, user_id) + " started the workflow \"" + request.name + "\"",
                   {{"templateId", request.template_id}});
    // Only the first step's approvers are notified. The notices are built inside the transaction
    // but sent after it by send_all.
    notices = review_requests(tx.query(sql::kParticipants, {id}), first_step_id, first_step_name, request.name);
  });
  send_all(app, notices);
  return id;
}

Answered respond(App& app, const std::string& workflow_id, const permissions::ProjectAccess& access,
                 const std::string& user_id, const StepAnswer& answer, const OnComplete& on_complete) {
  Answered result;
  std::vector<Notice> notices;
  app.db->transaction([&](db::Connection& tx) {
    auto now = core::now_text();
    // The workflow row is read through kLockWorkflow, and the whole answer runs inside one
    // transaction. A workflow of another project is answered with the same 404 as a missing one.
    auto w = tx.query_one(sql::kLockWorkflow, {workflow_id, now});
    if (!w || w->text("project_id") != access.project_id) throw http::HttpError(404, "Workflow not found");
    // An unreadable status counts as draft, which refuse_answer then refuses with "not been
    // started".
    auto state = parse_state(w->text("status")).value_or(State::draft);
    auto steps = tx.query(sql::kSteps, {workflow_id});
    auto participants = tx.query(sql::kParticipants, {workflow_id});
    auto responses = tx.query(sql::kResponses, {workflow_id});
    auto current = std::find_if(steps.begin(), steps.end(), [&](const db::Row& s) { return s.text("id") == answer.step_id; });
    if (current == steps.end()) throw http::HttpError(404, "This step is not part of the workflow");
    // The step is judged from the rows read before this answer is inserted.
    auto view = step_view(*current, participants, responses);
    if (auto refusal = refuse_answer(state, view, access.organisation_user_id))
      throw http::HttpError(refusal->status, refusal->message);

    tx.exec(sql::kInsertResponse, {core::new_id(), workflow_id, answer.step_id, access.organisation_user_id, user_id,
                                   answer.status, answer.comments, json::serialize(answer.attachments), now});
    const auto& workflow_name = w->text("name");
    const auto& step_name = current->text("name");
    auto who = user_name(tx, user_id);
    write_activity(tx, workflow_id, user_id, "responded",
                   who + " responded \"" + std::string(status_label(answer.status)) + "\" on \"" + step_name + "\"",
                   {{"stepId", answer.step_id}, {"status", answer.status}});
    // The new answer is added to the in-memory view, so evaluate sees it without reading the rows
    // again.
    view.answers.push_back({access.organisation_user_id, answer.status});
    auto step = evaluate(view);
    result.workflow_status = "in_progress";
    // While the step is still open the workflow stays in progress, and the return leaves only the
    // transaction lambda.
    if (!step.complete) return;

    result.step_completed = true;
    tx.exec(sql::kCompleteStep, {answer.step_id, step.outcome, step.decided_by, now});
    write_activity(tx, workflow_id, std::nullopt, "step_completed",
                   "\"" + step_name + "\" completed" +
                       (step.outcome ? ": " + std::string(status_label(*step.outcome)) : std::string()),
                   {{"stepId", answer.step_id}, {"outcome", step.outcome ? json::value(*step.outcome) : json::value(nullptr)}});

    // The next step is the first pending one after the current one in the queried order.
    auto next = std::find_if(current + 1, steps.end(), [](const db::Row& s) { return s.text("status") == "pending"; });
    // A rejected or revise_resubmit outcome ends the workflow even when later steps remain;
    // otherwise it ends only after the last step.
    bool ends = (step.outcome && decides_against(*step.outcome)) || next == steps.end();
    if (!ends) {
      tx.exec(sql::kStartStep, {next->text("id"), now});
      notices = review_requests(participants, next->text("id"), next->text("name"), workflow_name);
      // The next step's approvers are notified, and the workflow stays in progress.
      return;
    }
    // The heaviest outcome of the steps decides the workflow's.
    std::optional<std::string> outcome = step.outcome;
    for (const auto& s : steps)
      if (auto o = s.optional_text("outcome"); o && (!outcome || weight(*o) > weight(*outcome))) outcome = o;
    // Pending steps are skipped when the workflow ends early; after the last step there are none
    // left to skip.
    tx.exec(sql::kSkipPendingSteps, {workflow_id});
    tx.exec(sql::kCompleteWorkflow, {workflow_id, outcome, now});
    write_activity(tx, workflow_id, std::nullopt, "completed",
                   "The workflow completed" + (outcome ? ": " + std::string(status_label(*outcome)) : std::string()),
                   {{"outcome", outcome ? json::value(*outcome) : json::value(nullptr)}});
    // The caller's hook runs in the same transaction, so its writes belong to the same commit as
    // the completion.
    if (on_complete) on_complete(tx, outcome);
    result.workflow_status = "completed";
    result.outcome = outcome;
    // The creator is told of the completion when kUserName finds them.
    if (auto creator = tx.query_one(sql::kUserName, {w->text("created_by_user_id")}))
      notices.push_back({creator->text("email"), "Workflow completed: " + workflow_name,
                         "\"" + workflow_name + "\" completed" +
                             (outcome ? " with the outcome " + std::string(status_label(*outcome)) : std::string()) + ".\n"});
  });
  send_all(app, notices);
  return result;
}

void reopen(db::Connection& tx, const std::string& workflow_id, const std::string& step_id, const std::string& user_id) {
  // Reverting needs a connection the caller already holds, so it joins the caller's transaction.
  auto steps = tx.query(sql::kSteps, {workflow_id});
  auto step = std::find_if(steps.begin(), steps.end(), [&](const db::Row& s) { return s.text("id") == step_id; });
  if (step == steps.end()) throw http::HttpError(400, "The step to revert to is not part of the workflow");
  auto now = core::now_text();
  tx.exec(sql::kReopenWorkflow, {workflow_id, now});
  // Answers and step states are cleared from the target step's order onward, and only then is that
  // step started, so the reset does not overwrite its new state.
  tx.exec(sql::kClearAnswersFrom, {workflow_id, step->integer("step_order")});
  tx.exec(sql::kResetStepsFrom, {workflow_id, step->integer("step_order")});
  tx.exec(sql::kStartStep, {step_id, now});
  write_activity(tx, workflow_id, user_id, "reverted",
                 user_name(tx, user_id) + " sent the workflow back to \"" + step->text("name") + "\"", {{"stepId", step_id}});
}

void cancel(App& app, const std::string& workflow_id, const std::string& user_id) {
  app.db->transaction([&](db::Connection& tx) {
    auto now = core::now_text();
    auto w = tx.query_one(sql::kLockWorkflow, {workflow_id, now});
    if (!w) throw http::HttpError(404, "Workflow not found");
    // As in respond, an unreadable status counts as draft, which may be cancelled.
    const auto& t = transition(parse_state(w->text("status")).value_or(State::draft), Move::cancel);
    if (!t.refusal.empty()) throw http::HttpError(409, std::string(t.refusal));
    tx.exec(sql::kCancelWorkflow, {workflow_id, now});
    write_activity(tx, workflow_id, user_id, "cancelled", user_name(tx, user_id) + " cancelled the workflow", {});
  });
}

std::optional<db::Row> latest(db::Connection& db, const std::string& record_type, const std::string& record_id) {
  // Returns the row kLatestOfRecord finds for the record, or none.
  return db.query_one(sql::kLatestOfRecord, {record_type, record_id});
}

json::object progress(db::Connection& db, const db::Row& w, const std::string& viewer) {
  const auto& id = w.text("id");
  auto steps = db.query(sql::kSteps, {id});
  auto participants = db.query(sql::kParticipants, {id});
  auto responses = db.query(sql::kResponses, {id});
  auto state = parse_state(w.text("status")).value_or(State::draft);
  bool can_respond = false;
  json::array out_steps;
  for (const auto& s : steps) {
    auto view = step_view(s, participants, responses);
    // canRespond is true when any step would accept the viewer's answer. Because refuse_answer
    // needs an in-progress step, only the current step can make it true.
    if (!refuse_answer(state, view, viewer)) can_respond = true;
    json::array reviewers;
    for (const auto& p : participants) {
      if (p.text("step_id") != s.text("id")) continue;
      const db::Row* response = nullptr;
      // When a reviewer has several matching responses, the last row wins.
      for (const auto& r : responses)
        if (r.text("step_id") == s.text("id") && r.text("reviewer_id") == p.text("organisation_user_id")) response = &r;
      auto type = p.text("type");
      json::value attachments = json::array{};
      // Attachments are stored as serialized JSON text and parsed back, so the client gets the
      // array that response_files built.
      if (response) attachments = json::parse(response->text("response_attachments"));
      reviewers.push_back({{"organisationUserId", p.text("organisation_user_id")},
                           {"userId", p.text("user_id")},
                           {"name", name_of(p)},
                           {"avatarUrl", nullptr},
                           {"organisationName", p.optional_text("organisation_name").value_or("")},
                           {"isApprover", type == "reviewer" || type == "approver"},
                           {"hasResponded", response != nullptr},
                           {"responseStatus", response ? json::value(response->text("status")) : json::value(nullptr)},
                           {"responseDate", response ? json::value(response->text("date_responded")) : json::value(nullptr)},
                           {"responseComments", response && !response->is_null("comments")
                                                    ? json::value(response->text("comments"))
                                                    : json::value(nullptr)},
                           {"responseAttachments", std::move(attachments)}});
    }
    out_steps.push_back({{"id", s.text("id")},
                         {"name", s.text("name")},
                         {"order", s.integer("step_order")},
                         {"status", s.text("status")},
                         {"allowParallel", s.boolean("allow_parallel")},
                         {"outcome", s.is_null("outcome") ? json::value(nullptr) : json::value(s.text("outcome"))},
                         {"decidedBy", s.is_null("decided_by") ? json::value(nullptr) : json::value(s.text("decided_by"))},
                         {"dateCompleted", s.is_null("date_completed") ? json::value(nullptr) : json::value(s.text("date_completed"))},
                         {"reviewers", std::move(reviewers)}});
  }
  json::array documents;
  for (const auto& d : db.query(sql::kDocuments, {id}))
    documents.push_back({{"documentId", d.text("document_id")},
                         {"documentNumber", d.optional_text("document_number").value_or("")},
                         {"title", d.optional_text("title").value_or("")},
                         {"revision", d.optional_text("revision").value_or("")}});
  // Optional workflow columns become JSON null instead of text.
  auto opt = [&](const char* column) { return w.is_null(column) ? json::value(nullptr) : json::value(w.text(column)); };
  return {{"workflowId", id},
          {"name", w.text("name")},
          {"workflowStatus", w.text("status")},
          {"workflowType", w.text("workflow_type")},
          {"templateId", opt("template_id")},
          {"outcome", opt("outcome")},
          {"dateStarted", opt("date_started")},
          {"dateCompleted", opt("date_completed")},
          {"steps", std::move(out_steps)},
          {"documents", std::move(documents)},
          {"canRespond", can_respond}};
}

json::array activity(db::Connection& db, const std::string& workflow_id) {
  json::array out;
  for (const auto& a : db.query(sql::kActivity, {workflow_id}))
    out.push_back({{"id", a.text("id")},
                   {"userId", a.is_null("user_id") ? json::value(nullptr) : json::value(a.text("user_id"))},
                   {"dateCreated", a.text("date_created")},
                   {"action", a.text("action")},
                   {"description", a.text("description")},
                   {"metadata", json::parse(a.text("metadata"))}});
  return out;
}

}  // namespace vanoku::workflows
