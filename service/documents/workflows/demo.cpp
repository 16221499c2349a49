/*
 * Seeds a demo project's review workflows by calling the workflow HTTP endpoints in process,
 * signed in as the demo person, so each record passes the same checks as a client request. It
 * first reads the project's templates and its document register, and returns 0 when templates
 * already exist or the register is empty. It then posts an organisation template and activates it
 * for the project, and posts a two-step project template. Finally it starts and answers a workflow
 * on each of two named sheets. Every reply goes through answer, which throws on any refused or
 * malformed reply.
 */
#include "documents/workflows/demo.hpp"

#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "kit/in_process.hpp"

namespace vanoku::workflows {

namespace json = boost::json;

namespace {

// Turns a reply into its JSON object. A status other than 200 throws with the target and the body,
// so the seeding stops at the first refused call. A body that does not parse, or parses to
// something other than an object, also throws.
json::object answer(const std::string& target, const http::Response& res) {
  if (res.status != 200)
    throw std::runtime_error("demo workflows: " + target + " answered " + std::to_string(res.status) + ": " + res.body);
  boost::system::error_code ec;
  auto v = json::parse(res.body, ec);
  if (ec || !v.is_object()) throw std::runtime_error("demo workflows: " + target + " answered " + res.body);
  return v.as_object();
}

// Builds one template step as the templates endpoint expects it. Every reviewer becomes a required
// person of type "user", and the step itself is always required. An empty reviewers array gives a
// step with no people.
json::object step(const char* name, const json::array& reviewers, bool parallel) {
  json::array people;
  for (const auto& r : reviewers) people.push_back({{"type", "user"}, {"userId", r}, {"isRequired", true}});
  return {{"name", name}, {"allowParallel", parallel}, {"isRequired", true}, {"reviewers", std::move(people)}};
}

}  // namespace

int seed_demo_workflows(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id) {
  kit::InProcessClient client(app);
  // Each call below runs as this user, so the endpoints apply the demo person's permissions and
  // record them as creator and answerer.
  client.sign_in(user_id);
  auto get = [&](const std::string& target) { return answer(target, client.call(http::Method::get, target)); };
  auto post = [&](const std::string& target, const json::object& body) {
    return answer(target, client.call(http::Method::post, target, &body));
  };

  const std::string templates = "/api/workflows/templates";
  auto listed = get(templates + "?projectId=" + project_id);
  // Running the seeding again does nothing: any template already visible to the project ends it
  // with 0 started.
  if (!listed.at("data").as_array().empty()) return 0;
  const std::string documents = "/api/project/" + organisation_id + "/" + project_id + "/documents";
  auto page = get(documents + "/register");
  auto register_rows = page.at("documents").at("allDocuments").as_array();
  // With no register rows there is no sheet to review, so no templates are made either.
  if (register_rows.empty()) return 0;

  // The demo person approves; the first other person of the project reviews beside them.
  json::string me, other;
  // The "people" of the template listing are grouped by organisation. Reviewers are named by their
  // organisation membership id (orgUserId), not by their user id.
  for (const auto& org : listed.at("people").as_array())
    for (const auto& u : org.at("users").as_array()) {
      if (u.at("userId").as_string() == user_id) me = u.at("orgUserId").as_string();
      else if (other.empty()) other = u.at("orgUserId").as_string();
    }
  // Without the demo person among the project's people, neither template step could name an
  // approver, so nothing is seeded.
  if (me.empty()) return 0;
  json::array panel{me};
  if (!other.empty()) panel.push_back(other);

  // Its steps carry no reviewers, and it names no projectId, which makes it an organisation
  // template that needs the activate call below before the project can use it.
  auto organisation_template = post(templates, {{"name", "Standard Document Review"},
                                                {"description", "Design check, then the project manager's approval."},
                                                {"templateType", "submittal"},
                                                {"organisationId", organisation_id},
                                                {"steps", json::array{step("Design Check", {}, false),
                                                                      step("Project Manager Approval", {}, false)}}});
  post(templates + "/activate", {{"workflowTemplateId", organisation_template.at("data").at("id")},
                                 {"projectId", project_id},
                                 {"isActive", true}});
  // Here the first step has only the demo person and is not parallel, so that person's answer
  // alone decides it. The panel step waits for every required panel member because it allows
  // parallel answers.
  auto design_review = post(templates, {{"name", "Design Review"},
                                        {"description", "Lead consultant check, then the design panel."},
                                        {"templateType", "submittal"},
                                        {"organisationId", organisation_id},
                                        {"projectId", project_id},
                                        {"steps", json::array{step("Lead Consultant Check", {me}, false),
                                                              step("Design Panel Review", panel, true)}}});
  // The id is kept as a JSON value and passed back unchanged as templateId.
  const auto template_id = design_review.at("data").at("id");

  // Two sheets awaiting review: one passed its first step, one sent back for revision.
  auto document_of = [&](const char* number) -> std::string {
    // The register rows were read once above; a number that is not among them gives "", and the
    // loop below skips that sheet.
    for (const auto& d : register_rows)
      if (d.at("documentNumber").as_string() == number) return std::string(d.at("id").as_string());
    return "";
  };
  struct Review {
    const char* number;
    const char* status;
    const char* comments;
  };
  int started = 0;
  // With the engine's rules, "approved" on the non-parallel first step completes it and starts the
  // panel step. "revise_resubmit" decides against the workflow, which completes it at once and
  // skips the panel step.
  for (const Review& r : {Review{"A-103", "approved", "Dimensions checked against the structural grid."},
                          Review{"S-301", "revise_resubmit", "Bolt grades are missing from connection 4."}}) {
    auto id = document_of(r.number);
    if (id.empty()) continue;
    auto workflow = post(documents + "/" + id + "/workflow", {{"templateId", template_id}});
    // A freshly started workflow has its first step in progress, and that step's id is needed to
    // answer it.
    auto first = workflow.at("data").at("steps").as_array()[0].at("id");
    post(documents + "/" + id + "/workflow-response", {{"stepId", first}, {"status", r.status}, {"comments", r.comments}});
    // Only the sheets found in the register count, so the result is 0, 1 or 2.
    ++started;
  }
  client.sign_out();
  return started;
}

}  // namespace vanoku::workflows
