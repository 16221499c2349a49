// Reviews of register documents: a document of the project goes through a workflow of the
// `submittal` type (the document reviews of the register take the same templates as submittals);
// when the workflow completes, the document's status reads its outcome ("Approved as Noted").
#include <string>

#include "app.hpp"
#include "documents/register/routes.hpp"
#include "documents/workflows/engine.hpp"
#include "documents/workflows/routes.hpp"
#include "documents/workflows/runner.hpp"
#include "documents/workflows/sql.hpp"
#include "documents/workflows/templates.hpp"
#include "core/clock.hpp"
#include "kit/access.hpp"
#include "kit/validate.hpp"

namespace vanoku::workflows {

namespace json = boost::json;

namespace {

// Workflows of register documents are stored and looked up under this record type.
constexpr const char* kRecordType = "document";
// Document reviews use the submittal type: only submittal templates are listed here, and start
// refuses others.
constexpr const char* kWorkflowType = "submittal";
// Longest comment accepted on a response, passed to the form as its max.
constexpr std::size_t kMaxComments = 5000;

// ---- SQL
constexpr const char* kDocumentInProject =
    "SELECT document_id AS id, project_id, document_number, title, revision FROM document_register "
    "WHERE document_id = $1 AND project_id = $2";
// A stored file of the project, named by its record.
constexpr const char* kProjectFile =
    "SELECT id, file_name, storage_key, content_type, content_length FROM document_files "
    "WHERE id = $1 AND project_id = $2";
// The outcome is written as its display label, and status_id is cleared so the text status is what
// the document shows.
constexpr const char* kWriteOutcome =
    "UPDATE document_register SET status = $1, status_id = NULL, date_modified = $2 WHERE document_id = $3";

// Every handler starts here: the document must belong to the project of the request. The returned
// access carries the caller's project, host organisation and membership.
kit::Loaded load_document(App& app, const http::Request& req) {
  return kit::load_in_project(app, req, kDocumentInProject, req.param("documentId"), "Document not found");
}

// Answering and cancelling act on the workflow latest returns for the document. A document that
// never had one gets a 404.
std::string workflow_of(App& app, const kit::Loaded& d) {
  auto w = latest(*app.db->acquire(), kRecordType, d.row.text("id"));
  if (!w) throw http::HttpError(404, "This document has no workflow");
  return w->text("id");
}

// Always answers 200. "data" is null when the document has no workflow, while the templates and
// canStart still let a client offer to start one.
http::Response read_workflow(App& app, http::Request& req) {
  auto d = load_document(app, req);
  auto w = latest(*app.db->acquire(), kRecordType, d.row.text("id"));
  json::object model;
  if (w) {
    // The viewer is the caller's organisation membership, which is how reviewers are stored.
    model = progress(*app.db->acquire(), *w, d.access.organisation_user_id);
    // Answering also needs the register's review right.
    model["canRespond"] = model["canRespond"].as_bool() && d.access.may("can_review_documents");
  }
  json::array templates;
  for (const auto& t : app.db->query(sql::kProjectTemplates, {d.access.project_id, d.access.host_organisation_id, kWorkflowType}))
    if (t.boolean("is_active")) templates.push_back(template_json(t));
  return http::ok({{"data", w ? json::value(std::move(model)) : json::value(nullptr)},
                   {"templates", std::move(templates)},
                   {"canStart", d.access.may("can_register_documents")}});
}

// The workflow's name is built from the document row as number, " Rev ", revision, " - ", title.
// For example "A-103", "B" and "Ground floor plan" give "A-103 Rev B - Ground floor plan".
http::Response start_workflow(App& app, http::Request& req) {
  auto d = load_document(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto template_id = form.id("templateId", {.label = "Workflow template"});
  if (!template_id) form.fault("templateId", "Workflow template is required");
  // Closes the form, so a missing templateId is reported before the optional is dereferenced
  // below.
  form.done();
  const auto& doc = d.row;
  auto name = doc.text("document_number") + " Rev " + doc.text("revision") + " - " + doc.text("title");
  // The document is both the record the workflow belongs to and its single linked document.
  auto id = start(app, d.access, req.require_user().id,
                  {.template_id = *template_id, .record_type = kRecordType, .record_id = doc.text("id"),
                   .workflow_type = kWorkflowType, .name = name, .description = std::nullopt,
                   .document_ids = {doc.text("id")}});
  // The new workflow is read back by id and shown with the same progress model as read_workflow.
  return http::ok({{"data", progress(*app.db->acquire(), *app.db->query_one(sql::kWorkflowById, {id}), d.access.organisation_user_id)}});
}

// The files a response names ({referenceType: "file", referenceId}), each a stored file of the
// project; what the answer keeps of each is read from the file's record, whatever the client says.
json::array response_files(db::Connection& db, const kit::Loaded& d, kit::Form& form) {
  // Each entry's faults are kept under "files.<index>" (for example "files.2.referenceId"), so a
  // client can tell which attachment failed.
  const json::array* files = form.list("files", {.label = "Files"});
  std::vector<std::string> ids;
  if (files)
    for (std::size_t i = 0; i < files->size(); ++i) {
      const auto& f = (*files)[i];
      if (!f.is_object()) {
        form.fault("files." + std::to_string(i), "A file must be an object");
        continue;
      }
      kit::Form file(f.as_object());
      auto type = file.text("referenceType", {.label = "Reference type"});
      auto id = file.id("referenceId", {.label = "File"});
      if (type && *type != "file") file.fault("referenceType", "Only stored files can be attached to a response");
      // The required message is added only when id() did not already fault, so a malformed id
      // keeps its own message.
      if (!id && !file.faulted("referenceId")) file.fault("referenceId", "File is required");
      form.include("files." + std::to_string(i), file);
      if (id) ids.push_back(*id);
    }
  // This closes the whole response form, including the stepId and status faults that
  // answer_workflow recorded before calling here.
  form.done();
  json::array out;
  for (const auto& id : ids) {
    // Looked up in the caller's project only, so an id belonging to another project is answered as
    // not found.
    auto row = db.query_one(kProjectFile, {id, d.access.project_id});
    if (!row) throw http::HttpError(404, "File not found");
    out.push_back({{"referenceType", "file"},
                   {"referenceId", row->text("id")},
                   {"fileKey", row->text("storage_key")},
                   {"fileName", row->text("file_name")},
                   {"fileSize", row->integer("content_length")},
                   {"contentType", row->text("content_type")}});
  }
  return out;
}

http::Response answer_workflow(App& app, http::Request& req) {
  auto d = load_document(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto step_id = form.id("stepId", {.label = "Step"});
  auto status = form.choice("status", {.label = "Response status"},
                            {"rejected", "revise_resubmit", "approved_as_noted", "approved", "for_information_only", "commented"});
  auto comments = form.text("comments", {.label = "Comments", .max = kMaxComments});
  if (!step_id) form.fault("stepId", "Step is required");
  // A status outside the allowed list already faulted inside choice(), and this keeps that message
  // instead of adding a second one.
  if (!status && !form.faulted("status")) form.fault("status", "Response status is required");
  // Must run after the stepId and status checks, because response_files ends with form.done() and
  // all of the form's faults are reported together.
  auto files = response_files(*app.db->acquire(), d, form);
  const auto document_id = d.row.text("id");
  auto answered = respond(app, workflow_of(app, d), d.access, req.require_user().id,
                          {.step_id = *step_id, .status = *status, .comments = comments, .attachments = std::move(files)},
                          [&](db::Connection& tx, const std::optional<std::string>& outcome) {
                            // The outcome may be empty when every step was only commented on; then
                            // the document's status is left unchanged.
                            if (outcome) tx.exec(kWriteOutcome, {std::string(status_label(*outcome)), core::now_text(), document_id});
                          });
  return http::ok({{"workflowStatus", answered.workflow_status},
                   {"outcome", answered.outcome ? json::value(*answered.outcome) : json::value(nullptr)}});
}

http::Response cancel_workflow(App& app, http::Request& req) {
  auto d = load_document(app, req);
  // State rules are left to cancel, which refuses a completed or cancelled workflow with 409.
  cancel(app, workflow_of(app, d), req.require_user().id);
  return http::ok();
}

http::Response workflow_activity(App& app, http::Request& req) {
  auto d = load_document(app, req);
  auto w = latest(*app.db->acquire(), kRecordType, d.row.text("id"));
  // A document without a workflow gets an empty list, not a 404.
  return http::ok({{"data", w ? activity(*app.db->acquire(), w->text("id")) : json::array{}}});
}

}  // namespace

// Viewing needs can_view_documents, starting and cancelling need can_register_documents, and
// answering needs can_review_documents.
void register_document_review_routes(App& app) {
  const auto base = documents::kProjectBase + "/{documentId}/workflow";
  const auto view = http::permission("can_view_documents");
  const auto manage = http::permission("can_register_documents");
  app.router.get(base, view, [&app](http::Request& req) { return read_workflow(app, req); });
  app.router.get(base + "/activity", view, [&app](http::Request& req) { return workflow_activity(app, req); });
  app.router.post(base, manage, [&app](http::Request& req) { return start_workflow(app, req); });
  app.router.post(base + "/cancel", manage, [&app](http::Request& req) { return cancel_workflow(app, req); });
  app.router.post(documents::kProjectBase + "/{documentId}/workflow-response", http::permission("can_review_documents"),
                  [&app](http::Request& req) { return answer_workflow(app, req); });
}

}  // namespace vanoku::workflows
