// The organisation's review of applications to join it: its administrators (those holding
// can_manage_user_applications) approve a pending application, making the applicant a member with
// the template they choose, or reject it; an application is answered once. The applicant is told
// by mail either way.
#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "kit/access.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// Lists every application of the organisation in $1 with the applicant's name and e-mail. Pending
// ones come first, then each group runs newest first. The initiator and project come from LEFT
// JOINs, so those columns are NULL for an application that no one started on the applicant's
// behalf.
constexpr const char* kApplications =
    "SELECT a.id, a.user_id, a.status, a.message, a.date_created, a.admin_response, a.date_reviewed, "
    "a.initiated_by_user_id, a.permission_template_id, u.first_name, u.last_name, u.email, "
    "i.first_name AS initiator_first_name, i.last_name AS initiator_last_name, p.name AS project_name "
    "FROM organisation_applications a JOIN users u ON u.id = a.user_id "
    "LEFT JOIN users i ON i.id = a.initiated_by_user_id LEFT JOIN projects p ON p.id = a.initiated_for_project_id "
    "WHERE a.organisation_id = $1 ORDER BY CASE WHEN a.status = 'pending' THEN 0 ELSE 1 END, a.date_created DESC";
// Only templates of organisation scope are listed, ordered by name. permission_count counts only
// the template's permissions whose value is not zero, so a template holding nothing but zero
// values reports 0.
constexpr const char* kTemplates =
    "SELECT t.id, t.name, t.description, (SELECT COUNT(*) FROM template_permissions tp "
    "  WHERE tp.permission_template_id = t.id AND tp.value <> 0) AS permission_count "
    "FROM permission_templates t WHERE t.organisation_id = $1 AND t.scope = 'organisation' ORDER BY t.name";
constexpr const char* kOrganisationName = "SELECT name FROM organisations WHERE id = $1";
// The organisation id in $2 confines the lookup, so the id of another organisation's application
// is not found rather than answered.
constexpr const char* kApplication =
    "SELECT a.id, a.user_id, a.status, u.email FROM organisation_applications a JOIN users u ON u.id = a.user_id "
    "WHERE a.id = $1 AND a.organisation_id = $2";
// A template is accepted only if it belongs to the same organisation and has organisation scope;
// the id of a project-scope template is refused.
constexpr const char* kTemplate =
    "SELECT id FROM permission_templates WHERE id = $1 AND organisation_id = $2 AND scope = 'organisation'";
// Answered only while pending, so that two administrators answering at once cannot both win.
constexpr const char* kAnswer =
    "UPDATE organisation_applications SET status = $1, admin_response = $2, permission_template_id = $3, "
    "reviewed_by_user_id = $4, date_reviewed = $5 WHERE id = $6 AND status = 'pending'";
}  // namespace sql

const kit::Rule kApplicationRule{.label = "Application"};
const kit::Rule kTemplateRule{.label = "Permission template"};
// The administrator's optional note to the applicant, at most 1000 characters. It is stored with
// the answer and appended to the mail.
const kit::Rule kResponse{.label = "Response message", .max = 1000, .end = "."};

// Maps each kApplications column to its JSON key. The nullable entries are the columns that can be
// NULL, either from the LEFT JOINs or because they are filled only once an application is
// reviewed.
const kit::RowShape kApplicationShape{
    {"id", "id"},
    {"userId", "user_id"},
    {"status", "status"},
    {"message", "message", kit::nullable},
    {"dateCreated", "date_created"},
    {"adminResponse", "admin_response", kit::nullable},
    {"reviewedAt", "date_reviewed", kit::nullable},
    {"permissionTemplateId", "permission_template_id", kit::nullable},
    {"userFirstName", "first_name", kit::nullable},
    {"userLastName", "last_name", kit::nullable},
    {"userEmail", "email"},
    {"initiatedByUserId", "initiated_by_user_id", kit::nullable},
    {"initiatorFirstName", "initiator_first_name", kit::nullable},
    {"initiatorLastName", "initiator_last_name", kit::nullable},
    {"projectName", "project_name", kit::nullable},
};
// permission_count is emitted as a JSON integer rather than as text.
const kit::RowShape kTemplateShape{
    {"id", "id"},
    {"name", "name"},
    {"description", "description"},
    {"permissionCount", "permission_count", kit::integer},
};

// Only organisation access is resolved here; the route itself demands can_view_user_applications.
// All three queries share one leased connection.
http::Response applications_page(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto lease = app.db->acquire();
  json::array applications, templates;
  for (const auto& r : lease->query(sql::kApplications, {access.organisation_id}))
    applications.push_back(kit::to_json(r, kApplicationShape));
  for (const auto& r : lease->query(sql::kTemplates, {access.organisation_id})) templates.push_back(kit::to_json(r, kTemplateShape));
  // A missing organisation row yields an empty name rather than an error.
  auto name = lease->query_one(sql::kOrganisationName, {access.organisation_id});
  return http::ok({{"applications", std::move(applications)},
                   {"permissionTemplates", std::move(templates)},
                   {"organisationName", name ? name->text("name") : std::string()}});
}

// What read_answer hands back: the application and applicant ids, the applicant's address for the
// mail, and the optional response.
struct Answer {
  std::string application_id, user_id, email;
  std::optional<std::string> response;
};

// The pending application of the addressed organisation that the body names.
Answer read_answer(App& app, const permissions::OrganisationAccess& access, kit::Form& form) {
  auto id = form.id("applicationId", kApplicationRule);
  // The "required" fault is added only while the form holds no fault yet, so an id that already
  // failed its own rule is not reported twice.
  if (!id && form.ok()) form.fault("applicationId", "Application is required.");
  auto response = form.text("adminResponse", kResponse);
  // The response is read before done(), so its faults are reported together with those of the id.
  form.done();
  // The status is checked here as well as in the update, so a plain repeat gets a clear 409 before
  // anything is written.
  auto row = app.db->query_one(sql::kApplication, {*id, access.organisation_id});
  if (!row) throw http::HttpError(404, "Application not found");
  // Any status other than pending is refused, including one the applicant has revoked.
  if (row->text("status") != "pending") throw http::HttpError(409, "This application has already been reviewed.");
  return {*id, row->text("user_id"), row->text("email"), response};
}

// Sends a text-only mail. Approval and rejection differ only in the subject and the first line.
void tell_applicant(App& app, const std::string& to, const std::string& organisation, bool approved,
                    const std::optional<std::string>& response) {
  std::string text = approved ? "Your application to join " + organisation + " has been approved."
                              : "Your application to join " + organisation + " has been rejected.";
  // Example: organisation "Acme", approved, with response "See you Monday." gives the subject
  // "Welcome to Acme". The text is "Your application to join Acme has been approved.", then a
  // blank line, then the response.
  if (response) text += "\n\n" + *response;
  app.mailer->send({.to = to, .subject = (approved ? "Welcome to " : "Your application to ") + organisation, .text = text, .html = ""});
}

http::Response approve_application(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto body = req.json();
  kit::Form form(body);
  // The template is optional; without one, the member is added with no template id.
  auto template_id = form.id("permissionTemplateId", kTemplateRule);
  // read_answer calls form.done(), so the template id has to be read from the form before this
  // call.
  auto answer = read_answer(app, access, form);
  // The template is checked after read_answer, so an unknown or already answered application is
  // reported before a template of another organisation.
  if (template_id && !app.db->query_one(sql::kTemplate, {*template_id, access.organisation_id}))
    throw http::ValidationError({{"permissionTemplateId", {"Choose one of the organisation's templates."}}});
  // The answer and the membership are written in one transaction. When the update changes no row,
  // the throw comes before add_organisation_member, so no membership is written.
  app.db->transaction([&](db::Connection& tx) {
    // Stores the chosen template with the reviewer and the time; $3 is null when no template was
    // chosen.
    if (tx.exec(sql::kAnswer, {std::string("approved"), answer.response, template_id, req.require_user().id, core::now_text(),
                               answer.application_id}) == 0)
      throw http::HttpError(409, "This application has already been reviewed.");
    // Adds the applicant with the role "member", or reactivates their earlier membership row (see
    // add_organisation_member).
    add_organisation_member(tx, access.organisation_id, answer.user_id, "member", template_id);
  });
  // The mail goes out only after the transaction has returned, so an applicant is not told of an
  // approval that failed to be written.
  auto name = app.db->query_one(sql::kOrganisationName, {access.organisation_id})->text("name");
  tell_applicant(app, answer.email, name, true, answer.response);
  return http::ok({{"message", "Application approved successfully"}});
}

// A rejection is a single statement, so it runs without a transaction and always stores a null
// template.
http::Response reject_application(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto answer = read_answer(app, access, form);
  // Zero rows changed means another answer landed between read_answer and this update.
  if (app.db->exec(sql::kAnswer, {std::string("rejected"), answer.response, std::optional<std::string>(),
                                  req.require_user().id, core::now_text(), answer.application_id}) == 0)
    throw http::HttpError(409, "This application has already been reviewed.");
  auto name = app.db->query_one(sql::kOrganisationName, {access.organisation_id})->text("name");
  tell_applicant(app, answer.email, name, false, answer.response);
  return http::ok({{"message", "Application rejected"}});
}

}  // namespace

void register_application_review_routes(App& app) {
  // The listing uses the singular /api/organisation/ path, while both answers use
  // /api/organisations/. Viewing needs can_view_user_applications; answering needs
  // can_manage_user_applications.
  app.router.get("/api/organisation/{organisationId}/user-applications", http::permission("can_view_user_applications"),
                 [&app](http::Request& req) { return applications_page(app, req); });
  app.router.post("/api/organisations/{organisationId}/user-applications/approve",
                  http::permission("can_manage_user_applications"),
                  [&app](http::Request& req) { return approve_application(app, req); });
  app.router.post("/api/organisations/{organisationId}/user-applications/reject",
                  http::permission("can_manage_user_applications"),
                  [&app](http::Request& req) { return reject_application(app, req); });
}

}  // namespace vanoku::context
