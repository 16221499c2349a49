// Applications to join an organisation, the applicant's side: asking to join (with a message),
// the list of one's own applications, and revoking a pending one. The organisation's
// administrators answer them from the organisation's settings.
#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// Confirms the organisation exists and supplies its name for the reply.
constexpr const char* kOrganisation = "SELECT id, name FROM organisations WHERE id = $1";
// Only an active membership blocks a request, so a member whose row has another status may apply
// again.
constexpr const char* kActiveMembership =
    "SELECT user_id FROM organisation_members WHERE organisation_id = $1 AND user_id = $2 AND status = 'active'";
constexpr const char* kPendingApplication =
    "SELECT id FROM organisation_applications WHERE organisation_id = $1 AND user_id = $2 AND status = 'pending'";
// Every application starts as pending, stamped with the time it was made; the message may be null.
constexpr const char* kInsertApplication =
    "INSERT INTO organisation_applications (id, organisation_id, user_id, status, message, date_created) "
    "VALUES ($1, $2, $3, 'pending', $4, $5)";
// Returns the user's applications of every status across all organisations, newest first. The id
// breaks ties between equal times so the order is stable.
constexpr const char* kApplications =
    "SELECT a.id, a.organisation_id, a.status, a.message, a.admin_response, a.date_created, a.date_reviewed, o.name "
    "FROM organisation_applications a JOIN organisations o ON o.id = a.organisation_id "
    "WHERE a.user_id = $1 ORDER BY a.date_created DESC, a.id";
// Filtered by user as well as by id, so another user's application reads as not found.
constexpr const char* kOwnApplication = "SELECT status FROM organisation_applications WHERE id = $1 AND user_id = $2";
// Only a pending application moves; of two racing revokes one changes the row.
constexpr const char* kRevoke =
    "UPDATE organisation_applications SET status = 'revoked', date_reviewed = $1 "
    "WHERE id = $2 AND user_id = $3 AND status = 'pending'";
}  // namespace sql

// dateReviewed is also filled when the applicant revokes an application.
const kit::RowShape kApplicationShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"organisationName", "name"},
    {"status", "status"},
    {"message", "message", kit::nullable},
    {"adminResponse", "admin_response", kit::nullable},
    {"dateCreated", "date_created"},
    {"dateReviewed", "date_reviewed", kit::nullable},
};

// The message is optional and at most 1000 characters.
constexpr kit::Rule kMessage{.label = "Message", .max = 1000};

// Asks to join; a second request while one is pending keeps the first.
http::Response join(App& app, http::Request& req, const std::string& organisation_id, const std::optional<std::string>& message) {
  const auto& user = req.require_user();
  // The checks run in order: missing id, unknown organisation, active membership, pending
  // application. The first that fails answers the request, and nothing is written.
  if (organisation_id.empty()) throw http::ValidationError({{"organisationId", {"Choose an organisation"}}});
  auto org = app.db->query_one(sql::kOrganisation, {organisation_id});
  if (!org) throw http::HttpError(404, "Organisation not found");
  if (app.db->query_one(sql::kActiveMembership, {organisation_id, user.id}))
    throw http::HttpError(409, "You are already a member of this organisation.");
  // A second request gets a 409, and the earlier application, message included, stays as it was.
  if (app.db->query_one(sql::kPendingApplication, {organisation_id, user.id}))
    throw http::HttpError(409, "You already have a pending application to join this organisation.");
  app.db->exec(sql::kInsertApplication, {core::new_id(), organisation_id, user.id, message, core::now_text()});
  return http::ok({{"message", "Your request to join " + org->text("name") + " has been sent."}});
}

http::Response join_from_body(App& app, http::Request& req) {
  // Runs before the body is read, so a request without a user is refused first.
  req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto id = form.id("organisationId", {.label = "Organisation"});
  auto message = form.text("message", kMessage);
  form.done();
  // A missing id reaches join as the empty string, which join turns into the "Choose an
  // organisation" fault.
  return join(app, req, id.value_or(""), message);
}

http::Response list_applications(App& app, http::Request& req) {
  const auto& user = req.require_user();
  json::array list;
  for (const auto& r : app.db->query(sql::kApplications, {user.id})) list.push_back(kit::to_json(r, kApplicationShape));
  return http::ok({{"applications", std::move(list)}});
}

http::Response revoke_application(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto id = form.id("applicationId", {.label = "Application"});
  form.done();
  // An absent id is refused only after the form has been fully read.
  if (!id) throw http::ValidationError({{"applicationId", {"Choose an application"}}});
  auto own = app.db->query_one(sql::kOwnApplication, {*id, user.id});
  if (!own) throw http::HttpError(404, "Application not found");
  // The count differs from 1 when the application is no longer pending, or when a concurrent
  // revoke changed it first; both cases answer 409.
  if (app.db->exec(sql::kRevoke, {core::now_text(), *id, user.id}) != 1)
    throw http::HttpError(409, "Only a pending application can be revoked.");
  return http::ok({{"message", "Application revoked successfully"}});
}

}  // namespace

void register_application_routes(App& app) {
  // Offers two ways to join: through a body carrying an optional message, or through the path with
  // no message. Neither route names a permission; only join's own checks apply.
  app.router.post("/api/organisations/join", [&app](http::Request& req) { return join_from_body(app, req); });
  app.router.post("/api/organisations/{organisationId}/join", [&app](http::Request& req) {
    return join(app, req, req.param("organisationId"), std::nullopt);
  });
  app.router.get("/api/user/applications", [&app](http::Request& req) { return list_applications(app, req); });
  app.router.post("/api/user/applications/revoke", [&app](http::Request& req) { return revoke_application(app, req); });
}

}  // namespace vanoku::context
