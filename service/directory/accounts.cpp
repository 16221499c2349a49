// Accounts made by the directory and the invitations that hand them to their people. Checking an
// invitation and taking it up are public: the link's token is the only proof, so a wrong token
// counts against the client's allowance of bad tokens like any other mailed link.
#include "directory/accounts.hpp"

#include "app.hpp"
#include "auth/limits.hpp"
#include "auth/passwords.hpp"
#include "auth/rules.hpp"
#include "auth/sessions.hpp"
#include "context/json_fields.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "directory/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::directory {

namespace json = boost::json;

namespace {

// Under 255 characters for addresses, under 100 for names and job titles.
constexpr std::size_t kMaxEmail = 254, kMaxName = 99;
// Tokens longer than this are treated as unknown before any hashing or query.
constexpr std::size_t kMaxToken = 128;

// The last name is appended only when it is present and not empty: ("A", "") gives "A", and ("A",
// "B") gives "A B".
std::string full_name(const std::string& first, const std::optional<std::string>& last) {
  return last && !last->empty() ? first + " " + *last : first;
}

// The invitation row of a token; none when the token is unknown.
std::optional<db::Row> invitation(App& app, const std::string& token) {
  // Only the SHA-256 hex of a token is stored, so the lookup hashes the raw token. Empty or
  // over-long tokens count as unknown without running a query.
  if (token.empty() || token.size() > kMaxToken) return std::nullopt;
  return app.db->query_one(sql::kInvitation, {core::sha256_hex(token)});
}

// Refuses a link that is unknown or used (400) or expired (410); wrong tokens count against the client.
db::Row usable_invitation(App& app, const http::Request& req, const std::string& token) {
  // The allowance is checked before the lookup, so once it is used up even a correct token gets
  // 429.
  if (auth::limit_reached(app, auth::kBadTokensPerAddress, req.remote_address))
    throw http::HttpError(429, auth::kTooManyAttempts);
  auto row = invitation(app, token);
  // Unknown and used links get the same 400 and both count as a bad attempt, so the reply does not
  // tell the two apart.
  if (!row || !row->is_null("used_at")) {
    auth::count_attempt(app, auth::kBadTokensPerAddress, req.remote_address);
    throw http::HttpError(400, "This invitation link is invalid or has already been used.");
  }
  // Expiry is compared as text against now_text(), and an equal value counts as expired. An
  // expired but genuine link is not counted as a bad attempt.
  if (row->text("expires_at") <= core::now_text())
    throw http::HttpError(410, "This invitation link has expired. Please ask for a new invitation.");
  return std::move(*row);
}

// A project invitation lands on that project's dashboard, "/org/project/dashboard", and any other
// on "/org/dashboard".
std::string landing(const db::Row& invite) {
  auto org = invite.text("organisation_id");
  if (auto project = invite.optional_text("project_id")) return "/" + org + "/" + *project + "/dashboard";
  return "/" + org + "/dashboard";
}

}  // namespace

// An e-mail that failed its own length check keeps that fault; only an absent one gets
// email_required. The address is normalised before the validity check, so p.email holds the
// normalised form even when it is faulted.
PersonForm read_person(kit::Form& form, const char* email_key, const char* first_name_key, const char* last_name_key,
                       const char* job_title_key, const std::string& email_required,
                       const std::string& first_name_required) {
  PersonForm p;
  auto email = form.text(email_key, {.label = "Email", .max = kMaxEmail, .less_than = true});
  if (!email && !form.faulted(email_key)) form.fault(email_key, email_required);
  if (email) {
    p.email = auth::normalise_email(*email);
    if (!form.faulted(email_key) && !auth::is_valid_email(p.email)) form.fault(email_key, "Please enter a valid email address");
  }
  auto first = form.text(first_name_key, {.label = "First name", .max = kMaxName, .less_than = true});
  if (!first && !form.faulted(first_name_key)) form.fault(first_name_key, first_name_required);
  // A missing first name leaves an empty string here; the fault already recorded on the form is
  // what refuses it.
  p.first_name = first.value_or("");
  p.last_name = form.text(last_name_key, {.label = "Last name", .max = kMaxName, .less_than = true});
  p.job_title = form.text(job_title_key, {.label = "Job title", .max = kMaxName, .less_than = true});
  return p;
}

Account find_or_create_account(db::Connection& tx, const PersonForm& person) {
  // has_password equal to 0 marks an account that was never taken up. Such an account still needs
  // an invitation, while one with a password does not.
  if (auto u = tx.query_one(sql::kUserByEmail, {person.email}))
    return {u->text("id"), u->integer("has_password") == 0};
  auto id = core::new_id();
  // The full name is stored alongside its parts and is built by full_name from first and last
  // name.
  tx.exec(sql::kInsertUser, {id, person.email, full_name(person.first_name, person.last_name), person.first_name,
                             person.last_name, person.job_title, core::now_text()});
  return {id, true};
}

std::string join_organisation(db::Connection& tx, const std::string& organisation_id, const std::string& user_id,
                              const std::optional<std::string>& template_id, const std::string& role) {
  // An existing active membership is returned as it is, and the role and template given are then
  // ignored.
  if (auto m = tx.query_one(sql::kActiveMembership, {organisation_id, user_id})) return m->text("id");
  auto id = context::add_organisation_member(tx, organisation_id, user_id, role, template_id);
  // Runs only for a membership made by this call.
  tx.exec(sql::kMakeActiveOrganisation, {organisation_id, user_id});
  return id;
}

void send_invitation(App& app, const std::string& user_id, const std::string& email, const std::string& organisation_id,
                     const std::optional<std::string>& project_id, const std::string& invited_by) {
  // The raw token lives only in this function and the mail; the database gets only its hash.
  const std::string token = core::random_token(32);
  std::string organisation, place;
  app.db->transaction([&](db::Connection& tx) {
    // Voiding earlier invitations and inserting the new one share one transaction, so the old
    // links cannot be voided without the new one being stored.
    tx.exec(sql::kVoidInvitations, {user_id});
    tx.exec(sql::kInsertInvitation, {core::sha256_hex(token), user_id, organisation_id, project_id, invited_by,
                                     core::now_text(), core::text_after_seconds(kInvitationSeconds)});
    organisation = tx.query_one(sql::kOrganisationName, {organisation_id})->text("name");
    place = organisation;
    if (project_id)
      if (auto p = tx.query_one(sql::kProjectName, {*project_id})) place = p->text("name") + " (" + organisation + ")";
  });
  // The mail is sent only after the transaction has finished, so a failed send leaves a stored
  // invitation that was never delivered. Sending again voids it.
  const std::string link = app.settings.public_web_url + "/auth/invitation?token=" + token;
  app.mailer->send({.to = email,
                    .subject = "You have been invited to " + place + " on Vanoku",
                    .text = "You have been added to " + place +
                            " on Vanoku.\n\nOpen this link to choose your password and sign in:\n\n" + link +
                            "\n\nThe link works once and expires in 7 days.\n",
                    .html = ""});
}

void register_invitation_routes(App& app) {
  // What the invitation page shows before the password is chosen.
  app.router.post("/api/directory/invitations/check", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    auto token = form.exact_text("token", {.label = "Invitation link"});
    form.done();
    auto row = usable_invitation(app, req, token);
    // Optional names become JSON null, for the page shown before a password is chosen.
    return http::ok({{"email", row.text("email")},
                     {"firstName", context::nullable(row.optional_text("first_name"))},
                     {"lastName", context::nullable(row.optional_text("last_name"))},
                     {"organisationName", row.text("organisation_name")},
                     {"projectName", context::nullable(row.optional_text("project_name"))}});
  });

  app.router.post("/api/directory/invitations/accept", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const auto password = form.exact_text("password", {.label = "Password"});
    const auto confirmation = form.exact_text("confirmPassword", {.label = "Confirm password"});
    const auto token = form.exact_text("token", {.label = "Invitation link"});
    form.done();
    // Password rules and the confirmation are checked before the token, so these faults do not
    // count against the bad-token allowance.
    if (auto problem = auth::password_problem(password, false))
      throw http::ValidationError({{"password", {*problem}}});
    if (password != confirmation)
      throw http::ValidationError({{"confirmPassword", {"Passwords don't match"}}});
    auto row = usable_invitation(app, req, token);
    // The password is hashed before the transaction starts, so the write lock is not held while
    // hashing.
    const auto hash = auth::hash_password(password);
    app.db->transaction([&](db::Connection& tx) {
      const auto now = core::now_text();
      // Two tabs racing with the same link: only one takes it.
      if (tx.exec(sql::kUseInvitation, {now, core::sha256_hex(token)}) != 1)
        throw http::HttpError(400, "This invitation link is invalid or has already been used.");
      // Answers 409 when the update touches no row, which the message reports as an account that
      // already has a password.
      if (tx.exec(sql::kSetInvitedPassword, {hash, now, row.text("user_id")}) != 1)
        throw http::HttpError(409, "This account already has a password. Please sign in.");
    });
    http::Response res = http::ok({{"redirectTo", landing(row)}});
    // The session goes on the response after the transaction, so the invitee is signed in straight
    // away.
    auth::start_session(app, res, row.text("user_id"));
    return res;
  });
}

}  // namespace vanoku::directory
