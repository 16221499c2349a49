// Review workflows through the real router on SQLite and PostgreSQL: templates are checked as the
// editor reports; a document's workflow runs its steps in order, refuses every illegal answer with
// a clear message, completes with the heaviest outcome and writes it onto the document; a response
// carries stored files of the project only, described by their records; approvers
// answering at once never lose an answer nor advance a step twice.
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each test starts with an owner, an organisation, a project and one registered document. It runs
// once per parameter value, and RouterTest supplies user, post, get and the app's database.
class Workflows : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base setup skips the test, no people or rows are created.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    document_ = registered_document("A-100");
  }

  // The cookie authenticates this person's requests. The membership id is what template steps name
  // as an approver and what decidedBy reports.
  struct Person {
    std::string cookie, user_id, membership;
  };
  // A person of the project who may view and review documents.
  Person reviewer(const std::string& email) {
    Person p;
    // project_person fills user_id and membership through the out-pointers, and the permission
    // rows below need user_id.
    p.cookie = project_person(email, org_, project_, &p.user_id, &p.membership);
    // Grants both rights as project-scoped overrides with value 1 on this fixture's project.
    for (const char* code : {"p_can_view_documents", "p_can_review_documents"})
      app_->db->exec("INSERT INTO user_permission_overrides (id, user_id, permission_id, scope, project_id, value, date_created)"
                     " VALUES ($1, $2, $3, 'project', $4, 1, $5)",
                     {core::new_id(), p.user_id, code, project_, core::now_text()});
    return p;
  }

  // Inserts a stored PDF row first, because registration names an existing file by documentId. The
  // returned id is also the document id used in base().
  std::string registered_document(const std::string& number) {
    auto id = core::new_id();
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, date_created) VALUES ($1, $2, $3, 'plan.pdf', $4, 'application/pdf', 10, $5)",
                   {id, org_, project_, "documents/" + id + ".pdf", core::now_text()});
    auto r = post("/api/documents/register/create", owner_,
                  {{"documentId", id}, {"documentNumber", number}, {"revision", "1"}, {"title", "Ground floor plan"},
                   {"organisationId", org_}, {"registered", true}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return id;
  }

  // Every reviewer is added as a required user, named by the membership ids the callers pass in.
  static json::object step(const std::string& name, const std::vector<std::string>& people, bool parallel) {
    json::array reviewers;
    for (const auto& p : people) reviewers.push_back({{"type", "user"}, {"userId", p}, {"isRequired", true}});
    return {{"name", name}, {"allowParallel", parallel}, {"isRequired", true}, {"reviewers", std::move(reviewers)}};
  }

  // Returns an empty id on failure, so the failed status shows here and not as a JSON access error
  // later.
  std::string project_template(const json::array& steps, const std::string& type = "submittal") {
    auto r = post("/api/workflows/templates", owner_,
                  {{"name", "Design review"}, {"templateType", type}, {"steps", steps}, {"organisationId", org_},
                   {"projectId", project_}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  // An empty doc means the fixture's own document.
  std::string base(const std::string& doc = "") {
    return "/api/project/" + org_ + "/" + project_ + "/documents/" + (doc.empty() ? document_ : doc);
  }
  json::object progress(const std::string& doc = "") {
    auto r = get(base(doc) + "/workflow", owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    // When the document has no workflow, data is not an object, and an empty object is returned
    // instead of failing.
    return r.body.at("data").is_object() ? r.body.at("data").as_object() : json::object{};
  }
  // Reads step ids from the fixture document only; other documents must go through progress(doc).
  std::string step_id(int index) { return std::string(progress().at("steps").as_array()[index].at("id").as_string()); }
  Reply answer(const Person& p, const std::string& step, const std::string& status, const std::string& comments = "",
               const std::string& doc = "") {
    json::object body{{"stepId", step}, {"status", status}};
    // Comments are sent only when given, so a call without them sends no comments member at all.
    if (!comments.empty()) body["comments"] = comments;
    return post(base(doc) + "/workflow-response", p.cookie, body);
  }
  // The register's status of the document, as its page shows it.
  std::string document_status(const std::string& doc) {
    auto r = get(base(doc), owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    const auto& status = r.body.at("document").at("status");
    // A document without a register status reads as "", which the cancel test relies on.
    return status.is_string() ? std::string(status.as_string()) : "";
  }
  // A file stored for a project, as the files layer records an upload.
  std::string stored_file(const std::string& project, const std::string& name, const std::string& type, std::int64_t size) {
    auto id = core::new_id();
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                   {id, org_, project, name, "projects/" + project + "/reviews/" + id, type, size, core::now_text()});
    return id;
  }
  // The query must name its count column n and return a row.
  std::int64_t count(const std::string& sql, const std::vector<db::Value>& values) {
    return app_->db->query_one(sql, values)->integer("n");
  }

  std::string owner_, org_, project_, document_;
};

// Each test runs with false and then true, named by database_name, so both database backends see
// the same cases.
INSTANTIATE_TEST_SUITE_P(Databases, Workflows, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(Workflows, TemplatesAreCheckedInTheEditorsOrder) {
  auto ann = reviewer("ann@example.com");
  auto stranger = user("stranger@example.com");
  std::string stranger_membership;
  // The stranger owns a different organisation, so the membership read below belongs to no person
  // of this project.
  organisation(stranger, "Elsewhere");
  stranger_membership = app_->db->query_one("SELECT om.id FROM organisation_members om JOIN users u ON u.id = om.user_id "
                                            "WHERE u.email = 'stranger@example.com'")->text("id");
  struct Case {
    const char* name;
    json::object body;
    bool project;
    const char* error;
  };
  const std::vector<Case> cases{
      {"no name", {{"name", ""}, {"steps", json::array{step("Check", {ann.membership}, false)}}}, true,
       "Please enter a template name"},
      {"no steps", {{"name", "T"}, {"steps", json::array{}}}, true, "Please add at least one step"},
      {"unnamed second step",
       {{"name", "T"}, {"steps", json::array{step("Check", {ann.membership}, false), step(" ", {ann.membership}, false)}}},
       true, "Please enter a name for step 2"},
      {"project step without approvers", {{"name", "T"}, {"steps", json::array{step("Check", {}, false)}}}, true,
       "Please add at least one approver for step 1"},
      {"approver outside the project", {{"name", "T"}, {"steps", json::array{step("Check", {stranger_membership}, false)}}},
       true, "An approver of step 1 is not a person of this project"},
      {"unknown type", {{"name", "T"}, {"templateType", "invoice"}, {"steps", json::array{step("Check", {}, false)}}}, false,
       ""},
  };
  // Each case is taken by value, so the organisation and project ids are added to a copy and the
  // const table stays unchanged.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    c.body["organisationId"] = org_;
    if (c.project) c.body["projectId"] = project_;
    auto r = post("/api/workflows/templates", owner_, c.body);
    ASSERT_EQ(r.status, 400) << r.raw;
    // The unknown-type case checks only the 400 status, not a message.
    if (*c.error) {
      EXPECT_EQ(r.body.at("error"), c.error);
    }
  }
  // No refused body leaves a template row behind.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM workflow_templates", {}), 0);

  // An organisation's template keeps its steps without approvers, renumbered from 1.
  auto org_template = post("/api/workflows/templates", owner_,
                           {{"name", "Standard 2-Step Approval"}, {"organisationId", org_},
                            {"steps", json::array{step("Engineer", {ann.membership}, false), step("Manager", {}, true)}}});
  ASSERT_EQ(org_template.status, 200) << org_template.raw;
  const auto& steps = org_template.body.at("data").at("steps").as_array();
  ASSERT_EQ(steps.size(), 2u);
  // The organisation template was sent with ann as an approver of step 1, yet it stores the step
  // with no reviewers.
  EXPECT_EQ(steps[0].at("reviewers").as_array().size(), 0u);
  EXPECT_EQ(steps[1].at("order"), 2);
  EXPECT_EQ(steps[1].at("allowParallel"), true);
  // Step ids are generated as eight-character strings.
  EXPECT_EQ(steps[0].at("id").as_string().size(), 8u);
  // No templateType was sent, and the stored template reads as "progress_claim".
  EXPECT_EQ(org_template.body.at("data").at("templateType"), "progress_claim");
  // A reviewer without the settings right changes no template.
  EXPECT_EQ(post("/api/workflows/templates", ann.cookie,
                 {{"name", "Mine"}, {"organisationId", org_}, {"projectId", project_},
                  {"steps", json::array{step("Check", {ann.membership}, false)}}}).status, 403);
}

// An organisation template is listed for a project but inactive until switched on. Even once
// active, it cannot start a workflow while a step lacks approvers.
TEST_P(Workflows, OrganisationTemplatesServeAProjectOnlyWhenSwitchedOnAndWithApprovers) {
  auto made = post("/api/workflows/templates", owner_,
                   {{"name", "Org review"}, {"templateType", "submittal"}, {"organisationId", org_},
                    {"steps", json::array{step("Check", {}, false)}}});
  ASSERT_EQ(made.status, 200) << made.raw;
  std::string id(made.body.at("data").at("id").as_string());
  auto listed = [&] {
    auto r = get("/api/workflows/templates?projectId=" + project_ + "&templateType=submittal", owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.at("data").as_array();
  };
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].at("isActive"), false);
  // While the template is inactive for the project, starting a workflow with it answers 404, as if
  // the template did not exist.
  EXPECT_EQ(post(base() + "/workflow", owner_, {{"templateId", id}}).status, 404);

  ASSERT_EQ(post("/api/workflows/templates/activate", owner_, {{"workflowTemplateId", id}, {"projectId", project_}, {"isActive", true}}).status, 200);
  EXPECT_EQ(listed()[0].at("isActive"), true);
  auto refused = post(base() + "/workflow", owner_, {{"templateId", id}});
  EXPECT_EQ(refused.status, 400) << refused.raw;
  EXPECT_EQ(refused.body.at("error"), "Step 1 of this template has no approvers");
  // The refused start leaves no workflow row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM workflows", {}), 0);

  ASSERT_EQ(post("/api/workflows/templates/activate", owner_, {{"workflowTemplateId", id}, {"projectId", project_}, {"isActive", false}}).status, 200);
  EXPECT_EQ(listed()[0].at("isActive"), false);

  // A template of another type does not serve a document.
  auto claim = post("/api/workflows/templates", owner_,
                    {{"name", "Claims"}, {"templateType", "progress_claim"}, {"organisationId", org_}, {"projectId", project_},
                     {"steps", json::array{step("Check", {reviewer("ann@example.com").membership}, false)}}});
  // This template is scoped to the project and its step has an approver, so only its type differs
  // from what the document needs.
  ASSERT_EQ(claim.status, 200);
  auto wrong = post(base() + "/workflow", owner_, {{"templateId", claim.body.at("data").at("id")}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body.at("error"), "This workflow template is not for this kind of record");
}

// Step 1 is parallel with ann and bob, and step 2 is sequential with cat alone.
TEST_P(Workflows, AWorkflowRunsItsStepsInOrderAndRefusesEveryIllegalAnswer) {
  auto ann = reviewer("ann@example.com"), bob = reviewer("bob@example.com"), cat = reviewer("cat@example.com");
  auto tmpl = project_template(json::array{step("Engineer review", {ann.membership, bob.membership}, true),
                                           step("Manager approval", {cat.membership}, false)});
  auto started = post(base() + "/workflow", owner_, {{"templateId", tmpl}});
  ASSERT_EQ(started.status, 200) << started.raw;
  EXPECT_EQ(started.body.at("data").at("workflowStatus"), "in_progress");
  // The step ids exist only once the workflow has started, so they are read after the start
  // succeeds.
  auto first = step_id(0), second = step_id(1);
  // The approvers of the first step are asked by mail; the second step's approver not yet.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM outbox WHERE to_address = $1", {"ann@example.com"}), 1);
  // Only the current step's approvers are mailed, so cat gets nothing until step 2 becomes
  // current.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM outbox WHERE to_address = $1", {"cat@example.com"}), 0);
  // A document with a running workflow cannot start a second one.
  EXPECT_EQ(post(base() + "/workflow", owner_, {{"templateId", tmpl}}).status, 409);

  struct Refused {
    const char* name;
    const Person* who;
    std::string step;
    int status;
    const char* error;
  };
  // Answers refused while step 1 is current: cat is not on step 1, step 2 is not yet current, and
  // an unknown step id answers 404.
  const std::vector<Refused> before{
      {"not a reviewer of the step", &cat, first, 403, "You are not a reviewer of this step"},
      {"step not yet current", &cat, second, 409, "This step is not the current step of the workflow"},
      {"unknown step", &ann, "nope", 404, "This step is not part of the workflow"},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(c.name);
    auto r = answer(*c.who, c.step, "approved");
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.at("error"), c.error);
  }
  ASSERT_EQ(answer(ann, first, "approved", "Looks right").status, 200);
  // A parallel step waits for its other required approver.
  EXPECT_EQ(progress().at("steps").as_array()[0].at("status"), "in_progress");
  auto twice = answer(ann, first, "rejected");
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(twice.body.at("error"), "You have already responded to this step");
  // canRespond tells the caller whether they may answer now. Bob may, because step 1 is current
  // and he has not answered.
  EXPECT_EQ(get(base() + "/workflow", bob.cookie).body.at("data").at("canRespond"), true);
  ASSERT_EQ(answer(bob, first, "approved_as_noted", "Check the lintel").status, 200);

  auto p = progress();
  const auto& steps = p.at("steps").as_array();
  EXPECT_EQ(steps[0].at("status"), "completed");
  EXPECT_EQ(steps[0].at("outcome"), "approved_as_noted");
  // approved_as_noted (weight 4) outweighs ann's approved (weight 3), so bob decides the step.
  EXPECT_EQ(steps[0].at("decidedBy").as_string(), bob.membership);
  EXPECT_EQ(steps[1].at("status"), "in_progress");
  // Cat is mailed once, when step 2 becomes current.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM outbox WHERE to_address = $1", {"cat@example.com"}), 1);
  // Ann has answered and her step is done, so she can no longer respond.
  EXPECT_EQ(get(base() + "/workflow", ann.cookie).body.at("data").at("canRespond"), false);
  EXPECT_EQ(answer(ann, first, "approved").body.at("error"), "This step is not the current step of the workflow");

  auto last = answer(cat, second, "approved");
  ASSERT_EQ(last.status, 200) << last.raw;
  EXPECT_EQ(last.body.at("workflowStatus"), "completed");
  // The workflow's outcome is the heaviest across all steps: step 1's approved_as_noted (4) beats
  // cat's approved (3).
  EXPECT_EQ(last.body.at("outcome"), "approved_as_noted");
  // The outcome is written onto the document as its label.
  EXPECT_EQ(document_status(document_), "Approved as Noted");
  auto after = answer(cat, second, "rejected");
  EXPECT_EQ(after.status, 409);
  EXPECT_EQ(after.body.at("error"), "This workflow is completed and can no longer change");
  // A completed workflow cannot be cancelled.
  EXPECT_EQ(post(base() + "/workflow/cancel", owner_, {}).status, 409);
  // Completion mails the owner exactly once.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM outbox WHERE to_address = $1 AND subject LIKE 'Workflow completed%'",
                  {"owner@example.com"}), 1);

  auto activity = get(base() + "/workflow/activity", owner_).body.at("data").as_array();
  std::vector<std::string> actions;
  for (const auto& a : activity) actions.emplace_back(a.at("action").as_string());
  // The activity is in order: each answer is logged, then the step completion it caused, and the
  // workflow's completion comes last.
  EXPECT_EQ(actions, (std::vector<std::string>{"started", "responded", "responded", "step_completed", "responded",
                                                "step_completed", "completed"}));
}

// The first step is sequential with ann and bob, and the second step has bob alone.
TEST_P(Workflows, ARejectionEndsTheWorkflowAndCancellingStopsIt) {
  auto ann = reviewer("ann@example.com"), bob = reviewer("bob@example.com");
  auto tmpl = project_template(
      json::array{step("Check", {ann.membership, bob.membership}, false), step("Approve", {bob.membership}, false)});
  ASSERT_EQ(post(base() + "/workflow", owner_, {{"templateId", tmpl}}).status, 200);
  // A comment does not decide a sequential step while another approver may still answer.
  ASSERT_EQ(answer(ann, step_id(0), "commented", "Which revision?").status, 200);
  EXPECT_EQ(progress().at("steps").as_array()[0].at("status"), "in_progress");
  // Ann's answer was only a comment, yet a second answer from her is still refused.
  EXPECT_EQ(answer(ann, step_id(0), "revise_resubmit").status, 409);

  // The other document: rejected at its first step, the second is skipped.
  auto other = registered_document("A-200");
  ASSERT_EQ(post(base(other) + "/workflow", owner_, {{"templateId", tmpl}}).status, 200);
  // The second document runs the same template as a separate workflow.
  auto steps = progress(other).at("steps").as_array();
  auto r = answer(ann, std::string(steps[0].at("id").as_string()), "rejected", "Wrong grid", other);
  ASSERT_EQ(r.status, 200) << r.raw;
  auto p = progress(other);
  EXPECT_EQ(p.at("workflowStatus"), "completed");
  EXPECT_EQ(p.at("outcome"), "rejected");
  // Rejected at step 1, the workflow completes at once and the remaining step is marked skipped.
  EXPECT_EQ(p.at("steps").as_array()[1].at("status"), "skipped");
  EXPECT_EQ(document_status(other), "Rejected");
  // A skipped step takes no answer.
  EXPECT_EQ(answer(bob, std::string(p.at("steps").as_array()[1].at("id").as_string()), "approved", "", other).status, 409);

  // Cancelling the first: no answer is taken afterwards, and the document keeps its status.
  ASSERT_EQ(post(base() + "/workflow/cancel", owner_, {}).status, 200);
  auto cancelled = answer(ann, step_id(0), "approved");
  EXPECT_EQ(cancelled.status, 409);
  EXPECT_EQ(cancelled.body.at("error"), "This workflow was cancelled and can no longer change");
  EXPECT_EQ(progress().at("workflowStatus"), "cancelled");
  // The cancelled workflow wrote no outcome, so the document's register status stays empty.
  EXPECT_EQ(document_status(document_), "");
  // A reviewer cannot cancel.
  EXPECT_EQ(post(base(other) + "/workflow/cancel", ann.cookie, {}).status, 403);
}

// Ann answers with a list of file references. Only stored files of this project are accepted, and
// each is described from its stored record.
TEST_P(Workflows, AResponseCarriesStoredFilesOfItsOwnProjectAsTheirRecordsDescribeThem) {
  auto ann = reviewer("ann@example.com");
  auto tmpl = project_template(json::array{step("Check", {ann.membership}, false)});
  ASSERT_EQ(post(base() + "/workflow", owner_, {{"templateId", tmpl}}).status, 200);
  auto markup = stored_file(project_, "markup.pdf", "application/pdf", 5120);
  auto photo = stored_file(project_, "site.jpg", "image/jpeg", 2048);
  // Depot is another project of the same organisation, so its file is refused even though the
  // organisation matches.
  auto elsewhere = stored_file(project(owner_, org_, "Depot"), "secret.pdf", "application/pdf", 10);
  auto file = [](const std::string& id) { return json::object{{"referenceType", "file"}, {"referenceId", id}}; };
  auto with_files = [&](json::value files) {
    json::object body{{"stepId", step_id(0)}, {"status", "approved_as_noted"}, {"files", std::move(files)}};
    return post(base() + "/workflow-response", ann.cookie, body);
  };

  struct Refused {
    const char* name;
    json::value files;
    int status;
    const char* field;  // the refused member of a 400; the error of a 404
  };
  // Each entry has one fault. The first entry shows that one bad file refuses the whole answer
  // even when the others are valid. A 400 names the fault by its path, such as
  // files.1.referenceId.
  const std::vector<Refused> refused{
      {"a file of another project", json::array{file(markup), file(elsewhere)}, 404, "File not found"},
      {"an unknown file", json::array{file("no-such-file")}, 404, "File not found"},
      {"a record instead of a file", json::array{json::object{{"referenceType", "document"}, {"referenceId", markup}}}, 400,
       "files.0.referenceType"},
      {"a file without its id", json::array{file(markup), json::object{{"referenceType", "file"}}}, 400, "files.1.referenceId"},
      {"a file that is no object", json::array{"markup.pdf"}, 400, "files.0"},
      {"files that are no list", "markup.pdf", 400, "files"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto r = with_files(c.files);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.status == 400)
      EXPECT_TRUE(r.body.at("form").at("errors").as_object().contains(c.field)) << r.raw;
    else
      EXPECT_EQ(r.body.at("error"), c.field);
    // Nothing of a refused answer is kept: the step still waits for it.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM workflow_responses", {}), 0);
  }

  // What the client says about a file is ignored: its record names it.
  auto forged = file(markup);
  // fileName and fileKey sent by the client are replaced by the stored record's values, as the
  // expected list below shows.
  forged["fileName"] = "invoice.exe";
  forged["fileKey"] = "projects/elsewhere/secret.pdf";
  auto r = with_files(json::array{forged, file(photo)});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto reviewers = progress().at("steps").as_array()[0].at("reviewers").as_array();
  ASSERT_EQ(reviewers.size(), 1u);
  auto files = reviewers[0].at("responseAttachments").as_array();
  ASSERT_EQ(files.size(), 2u);
  const json::array expected{
      json::object{{"referenceType", "file"}, {"referenceId", markup}, {"fileKey", "projects/" + project_ + "/reviews/" + markup},
       {"fileName", "markup.pdf"}, {"fileSize", 5120}, {"contentType", "application/pdf"}},
      json::object{{"referenceType", "file"}, {"referenceId", photo}, {"fileKey", "projects/" + project_ + "/reviews/" + photo},
       {"fileName", "site.jpg"}, {"fileSize", 2048}, {"contentType", "image/jpeg"}},
  };
  // The attachments keep the request's order, and each is described in full by its document_files
  // row.
  EXPECT_EQ(files, expected);
  // An answer without files shows none.
  auto bob = reviewer("bob@example.com");
  auto other = registered_document("A-300");
  ASSERT_EQ(post(base(other) + "/workflow", owner_, {{"templateId", project_template(json::array{step("Check", {bob.membership}, false)})}}).status, 200);
  ASSERT_EQ(answer(bob, std::string(progress(other).at("steps").as_array()[0].at("id").as_string()), "approved", "", other).status, 200);
  // An answer without files shows an empty list rather than null or a missing member.
  EXPECT_EQ(progress(other).at("steps").as_array()[0].at("reviewers").as_array()[0].at("responseAttachments"), json::array{});
}

TEST_P(Workflows, ApproversAnsweringAtOnceLoseNoAnswerAndAdvanceTheStepOnce) {
  // Five approvers on a parallel first step, repeated over three fresh documents to give the race
  // more chances.
  constexpr int kApprovers = 5, kRounds = 3;
  std::vector<Person> people;
  std::vector<std::string> memberships;
  for (int i = 0; i < kApprovers; ++i) {
    people.push_back(reviewer("approver" + std::to_string(i) + "@example.com"));
    memberships.push_back(people.back().membership);
  }
  auto last = reviewer("last@example.com");
  auto tmpl = project_template(json::array{step("Panel", memberships, true), step("Sign-off", {last.membership}, false)});
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto doc = registered_document("C-" + std::to_string(round));
    ASSERT_EQ(post(base(doc) + "/workflow", owner_, {{"templateId", tmpl}}).status, 200);
    auto first = std::string(progress(doc).at("steps").as_array()[0].at("id").as_string());
    // Every approver answers at once, and the first answers a second time at the same moment.
    std::latch go(kApprovers + 1);
    std::atomic<int> taken{0}, refused_twice{0};
    std::vector<std::thread> threads;
    // Six threads arrive at the latch and are released together: one per approver, and one more
    // that repeats people[0]'s answer.
    for (int i = 0; i < kApprovers; ++i)
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        // Approver 0 rejects, and everyone else approves.
        if (answer(people[i], first, i == 0 ? "rejected" : "approved", "", doc).status == 200) ++taken;
      });
    // If this duplicate "approved" is taken first, people[0]'s rejection is the call refused as a
    // repeat.
    threads.emplace_back([&] {
      go.arrive_and_wait();
      if (answer(people[0], first, "approved", "", doc).status == 409) ++refused_twice;
    });
    for (auto& t : threads) t.join();
    // people[0] answered exactly once, whichever of its two calls came first.
    EXPECT_EQ(taken + (1 - refused_twice), kApprovers);
    // Either way exactly five answers are stored, one per approver.
    auto wf = get(base(doc) + "/workflow", owner_).body.at("data").at("workflowId");
    std::string id(wf.as_string());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM workflow_responses WHERE workflow_id = $1", {id}), kApprovers);
    // However the answers interleave, the first step is completed exactly once.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM workflow_activity WHERE workflow_id = $1 AND action = 'step_completed'", {id}), 1);
    // Only a taken rejection ends the workflow: refused_twice is 1 exactly when the duplicate
    // approval lost, which means the rejection was stored.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM workflow_activity WHERE workflow_id = $1 AND action = 'completed'", {id}),
              refused_twice == 1 ? 1 : 0);
    auto p = progress(doc);
    EXPECT_EQ(p.at("steps").as_array()[0].at("status"), "completed");
    // With the rejection taken the workflow ends; with the approval the sign-off step is current.
    EXPECT_EQ(p.at("steps").as_array()[1].at("status"), refused_twice == 1 ? "skipped" : "in_progress");
    EXPECT_EQ(p.at("workflowStatus"), refused_twice == 1 ? "completed" : "in_progress");
  }
}

}  // namespace
