// The person's own account: the profile page, the profile form, changing the sign-in address
// through a mailed one-time link, leaving an organisation, and closing the account.
//
// A closed account keeps its row: what the person made (meetings, comments, uploads) still shows
// their name. Everything that lets anyone sign in as them, reach anything through them or mail
// them goes: sessions, codes, provider links, memberships, preferences, the picture, the address.
#include <map>
#include <regex>

#include "app.hpp"
#include "auth/limits.hpp"
#include "auth/rules.hpp"
#include "auth/sessions.hpp"
#include "context/records.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
constexpr const char* kProfile =
    "SELECT first_name, last_name, job_title, phone_number, date_of_birth, google_id, microsoft_id FROM users "
    "WHERE id = $1";
constexpr const char* kMemberships =
    "SELECT om.organisation_id, om.role, o.name FROM organisation_members om "
    "JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name, o.id";
constexpr const char* kSaveProfile =
    "UPDATE users SET first_name = $1, last_name = $2, job_title = $3, phone_number = $4, date_of_birth = $5 "
    "WHERE id = $6";

constexpr const char* kAccountWithAddress = "SELECT id FROM users WHERE email = $1";
constexpr const char* kReplaceEmailChange = "DELETE FROM email_changes WHERE user_id = $1";
constexpr const char* kInsertEmailChange =
    "INSERT INTO email_changes (user_id, token_hash, new_email, created_at, expires_at) VALUES ($1, $2, $3, $4, $5)";
// Used once: of two requests with the same link only the one that deletes the row goes on.
constexpr const char* kUseEmailChange =
    "DELETE FROM email_changes WHERE token_hash = $1 RETURNING user_id, new_email, expires_at";
constexpr const char* kOtherAccountWithAddress = "SELECT id FROM users WHERE email = $1 AND id <> $2";
constexpr const char* kSetEmail = "UPDATE users SET email = $1, email_verified_at = $2 WHERE id = $3";

constexpr const char* kActiveOrganisation = "SELECT organisation_id FROM users WHERE id = $1";
constexpr const char* kMembership =
    "SELECT om.id, o.name FROM organisation_members om JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.organisation_id = $1 AND om.user_id = $2 AND om.status = 'active'";
// Taking a write lock on the organisations an administrator steps away from, before counting the
// other administrators: two administrators of one organisation leaving at once are then counted
// one after the other (PostgreSQL waits on the row; SQLite has one writer at a time).
constexpr const char* kLockAdministeredOrganisations =
    "UPDATE organisations SET name = name WHERE id IN (SELECT organisation_id FROM organisation_members "
    "WHERE user_id = $1 AND status = 'active' AND role IN ('owner', 'admin') AND ($2 = '' OR organisation_id = $2))";
// The organisations ($2: one of them, or '' for all) whose only active administrator is the user.
constexpr const char* kSolelyAdministered =
    "SELECT o.name FROM organisation_members om JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.user_id = $1 AND om.status = 'active' AND om.role IN ('owner', 'admin') "
    "AND ($2 = '' OR om.organisation_id = $2) AND NOT EXISTS ("
    "  SELECT 1 FROM organisation_members other WHERE other.organisation_id = om.organisation_id "
    "  AND other.user_id <> om.user_id AND other.status = 'active' AND other.role IN ('owner', 'admin')) "
    "ORDER BY o.name";
// A membership that ends is marked, not deleted: records name people by their membership.
constexpr const char* kEndMembership =
    "UPDATE organisation_members SET status = 'removed' WHERE organisation_id = $1 AND user_id = $2";
constexpr const char* kLeaveProjectsOfMembership =
    "DELETE FROM project_members WHERE user_id = $1 AND (organisation_user_id = $2 OR "
    "(organisation_user_id IS NULL AND project_id IN (SELECT id FROM projects WHERE organisation_id = $3)))";

constexpr const char* kClosingAccount = "SELECT first_name, last_name, avatar_storage_key FROM users WHERE id = $1";
constexpr const char* kKeepName = "UPDATE users SET first_name = $1 WHERE id = $2";
constexpr const char* kCloseAccount =
    "UPDATE users SET email = $1, password_hash = NULL, google_id = NULL, google_email = NULL, microsoft_id = NULL, "
    "microsoft_email = NULL, apple_id = NULL, apple_email = NULL, phone_number = NULL, date_of_birth = NULL, "
    "job_title = NULL, avatar_url = NULL, avatar_storage_key = NULL, organisation_id = NULL, deleted_at = $2 "
    "WHERE id = $3";
constexpr const char* kEndAllMemberships = "UPDATE organisation_members SET status = 'removed' WHERE user_id = $1";
constexpr const char* kRevokePendingApplications =
    "UPDATE organisation_applications SET status = 'revoked', date_reviewed = $1 WHERE user_id = $2 AND status = 'pending'";
constexpr const char* kOwnRowsToDelete[] = {
    "DELETE FROM project_members WHERE user_id = $1",
    "DELETE FROM sessions WHERE user_id = $1",
    "DELETE FROM auth_codes WHERE user_id = $1",
    "DELETE FROM auth_tokens WHERE user_id = $1",
    "DELETE FROM oauth_states WHERE link_user_id = $1",
    "DELETE FROM provider_link_grants WHERE user_id = $1",
    "DELETE FROM email_changes WHERE user_id = $1",
    "DELETE FROM user_preferences WHERE user_id = $1",
    "DELETE FROM data_table_presets WHERE user_id = $1",
};
}  // namespace sql

const kit::RowShape kProfileFormShape{
    {"firstName", "first_name", kit::nullable},
    {"lastName", "last_name", kit::nullable},
    {"jobTitle", "job_title", kit::nullable},
    {"phoneNumber", "phone_number", kit::nullable},
    {"dateOfBirth", "date_of_birth", kit::nullable},
};

constexpr std::size_t kNameMin = 2, kNameMax = 30, kJobTitleMax = 100;
constexpr long long kEmailLinkSeconds = 60 * 60;
constexpr const char* kVerifyEmailPage = "/settings/account/verify-email";

using Errors = std::map<std::string, std::vector<std::string>>;

// Names may be left empty; given, they hold 2 to 30 characters.
void check_name(Errors& errors, const char* field, const std::string& label, const std::optional<std::string>& value) {
  if (!value) return;
  auto n = kit::characters(*value);
  if (n < kNameMin) errors[field].push_back(label + " must be at least " + std::to_string(kNameMin) + " characters.");
  else if (n > kNameMax) errors[field].push_back(label + " must not be longer than " + std::to_string(kNameMax) + " characters");
}

// A phone number in E.164 form: "+", a country code that does not start with 0, 8 to 15 digits in all.
bool is_e164(const std::string& phone) {
  static const std::regex kE164("\\+[1-9][0-9]{7,14}");
  return std::regex_match(phone, kE164);
}

// The provider a person signs in with, when their address belongs to it.
std::optional<std::string> sign_in_provider(const db::Row& profile) {
  if (!profile.is_null("google_id")) return "Google";
  if (!profile.is_null("microsoft_id")) return "Microsoft";
  return std::nullopt;
}

// Throws the refusal naming the organisations the user alone administers, if any.
void refuse_sole_administrator(db::Connection& tx, const std::string& user_id, const std::string& organisation_id,
                               const std::string& what) {
  tx.exec(sql::kLockAdministeredOrganisations, {user_id, organisation_id});
  auto rows = tx.query(sql::kSolelyAdministered, {user_id, organisation_id});
  if (rows.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) names += i + 1 == rows.size() ? " and " : ", ";
    names += rows[i].text("name");
  }
  throw http::HttpError(409, "You are the only administrator of " + names + ". Make another member an administrator "
                             "before " + what + ".");
}

// The profile page: the user, the form's stored values and the memberships.
http::Response profile_page(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto lease = app.db->acquire();
  auto record = user_record(*lease, user.id);
  auto profile = lease->query_one(sql::kProfile, {user.id});
  if (!record || !profile) throw http::HttpError(401, "Not signed in");
  (*record)["dateOfBirth"] = profile->is_null("date_of_birth") ? json::value() : json::value(profile->text("date_of_birth"));
  auto provider = sign_in_provider(*profile);
  (*record)["signInProvider"] = provider ? json::value(*provider) : json::value();
  json::array memberships;
  for (const auto& r : lease->query(sql::kMemberships, {user.id}))
    memberships.push_back(json::object{{"organisationId", r.text("organisation_id")},
                                       {"role", r.text("role")},
                                       {"organisation", json::object{{"name", r.text("name")}}}});
  return http::ok({{"user", std::move(*record)},
                   {"form", kit::to_json(*profile, kProfileFormShape)},
                   {"userOrganisations", std::move(memberships)}});
}

// Saves the whole form: an empty text is stored as nothing.
http::Response save_profile(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto first = form.text("firstName", {.label = "First name"});
  auto last = form.text("lastName", {.label = "Last name"});
  auto job = form.text("jobTitle", {.label = "Job title"});
  auto phone = form.text("phoneNumber", {.label = "Phone number"});
  auto birth = form.text("dateOfBirth", {.label = "Date of birth"});
  form.done();
  Errors errors;
  check_name(errors, "firstName", "First name", first);
  check_name(errors, "lastName", "Last name", last);
  if (job && kit::characters(*job) > kJobTitleMax)
    errors["jobTitle"].push_back("Job title must not be longer than " + std::to_string(kJobTitleMax) + " characters");
  if (phone && !is_e164(*phone)) errors["phoneNumber"].push_back("Please enter a valid phone number.");
  if (birth && (!kit::is_date(*birth) || *birth > core::now_text().substr(0, 10)))
    errors["dateOfBirth"].push_back("Please select a valid date.");
  if (!errors.empty()) throw http::ValidationError(errors);
  app.db->exec(sql::kSaveProfile, {first, last, job, phone, birth, user.id});
  return http::ok({{"message", "Profile updated successfully"}});
}

// Mails a one-time link to the new address; the address changes only when the link is opened.
http::Response request_email_change(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto given = form.text("email", {.label = "Email"});
  form.done();
  const auto email = auth::normalise_email(given.value_or(""));
  if (!auth::is_valid_email(email)) throw http::ValidationError({{"email", {"Please enter a valid email address"}}});
  if (email == user.email) throw http::ValidationError({{"email", {"This is already your email address"}}});
  auto profile = app.db->query_one(sql::kProfile, {user.id});
  if (auto provider = sign_in_provider(*profile))
    throw http::HttpError(409, "You cannot change your email because you are using " + *provider + " to sign in.");
  if (app.db->query_one(sql::kAccountWithAddress, {email}))
    throw http::ValidationError({{"email", {"This email address is already in use"}}});
  if (!auth::count_attempt(app, auth::kMailsPerAccount, user.email)) throw http::HttpError(429, auth::kTooManyAttempts);
  const auto token = core::random_token(32);
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kReplaceEmailChange, {user.id});
    tx.exec(sql::kInsertEmailChange, {user.id, core::sha256_hex(token), email, core::now_text(),
                                      core::text_after_seconds(kEmailLinkSeconds)});
  });
  const auto link = app.settings.public_web_url + kVerifyEmailPage + "?token=" + token;
  app.mailer->send({.to = email,
                    .subject = "Confirm your new Vanoku email address",
                    .text = "Open this link to make " + email + " the address of your Vanoku account:\n\n" + link +
                            "\n\nThe link works once and expires in one hour. If you did not ask for it, you can ignore "
                            "this e-mail.\n",
                    .html = ""});
  app.mailer->send({.to = user.email,
                    .subject = "Your Vanoku email address is being changed",
                    .text = "A link to move your Vanoku account to " + email +
                            " was sent to that address. Until it is opened, you keep signing in with this one. If you "
                            "did not ask for this, change your password.\n",
                    .html = ""});
  return http::ok({{"message", "Verification link sent to " + email}});
}

// Opens the mailed link. The token alone is the proof (it reached the new mailbox), so the page
// works in a browser where the person is not signed in.
http::Response confirm_email_change(App& app, http::Request& req) {
  auto body = req.json();
  kit::Form form(body);
  auto token = form.text("token", {.label = "Link", .max = 128});
  form.done();
  auth::Limit limit = auth::kBadTokensPerAddress;
  if (auth::limit_reached(app, limit, req.remote_address)) throw http::HttpError(429, auth::kTooManyAttempts);
  auto use = token ? app.db->query_one(sql::kUseEmailChange, {core::sha256_hex(*token)}) : std::nullopt;
  if (!use) {
    auth::count_attempt(app, limit, req.remote_address);
    throw http::HttpError(400, "This link is invalid or has already been used.");
  }
  if (use->text("expires_at") <= core::now_text())
    throw http::HttpError(410, "This link has expired. Please ask for a new one from your profile.");
  const auto user_id = use->text("user_id"), email = use->text("new_email");
  app.db->transaction([&](db::Connection& tx) {
    if (tx.query_one(sql::kOtherAccountWithAddress, {email, user_id}))
      throw http::HttpError(409, "This email address is already in use.");
    tx.exec(sql::kSetEmail, {email, core::now_text(), user_id});
  });
  return http::ok({{"email", email}, {"message", "Email changed successfully"}});
}

http::Response leave_organisation(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto org_id = form.id("organisationId", {.label = "Organisation"});
  form.done();
  if (!org_id) throw http::ValidationError({{"organisationId", {"Choose an organisation"}}});
  std::string name;
  app.db->transaction([&](db::Connection& tx) {
    auto membership = tx.query_one(sql::kMembership, {*org_id, user.id});
    if (!membership) throw http::HttpError(404, "Organisation not found");
    name = membership->text("name");
    auto active = tx.query_one(sql::kActiveOrganisation, {user.id});
    if (active && active->optional_text("organisation_id") == *org_id)
      throw http::HttpError(400, "You cannot leave your primary organisation. Please change your primary organisation first.");
    refuse_sole_administrator(tx, user.id, *org_id, "leaving it");
    tx.exec(sql::kEndMembership, {*org_id, user.id});
    tx.exec(sql::kLeaveProjectsOfMembership, {user.id, membership->text("id"), *org_id});
  });
  return http::ok({{"message", "You have left " + name}});
}

http::Response delete_account(App& app, http::Request& req) {
  const auto user = req.require_user();
  std::optional<std::string> picture;
  app.db->transaction([&](db::Connection& tx) {
    refuse_sole_administrator(tx, user.id, "", "deleting your account");
    auto row = tx.query_one(sql::kClosingAccount, {user.id});
    if (!row) throw http::HttpError(401, "Not signed in");
    picture = row->optional_text("avatar_storage_key");
    // Records show a person by name, else by address: one without a name keeps the address's local part.
    if (row->optional_text("first_name").value_or("").empty() && row->optional_text("last_name").value_or("").empty())
      tx.exec(sql::kKeepName, {user.email.substr(0, user.email.find('@')), user.id});
    const auto now = core::now_text();
    // The address is freed for a new account; the placeholder stays unique and receives nothing.
    tx.exec(sql::kCloseAccount, {"deleted-" + user.id + "@deleted.invalid", now, user.id});
    tx.exec(sql::kEndAllMemberships, {user.id});
    tx.exec(sql::kRevokePendingApplications, {now, user.id});
    for (const char* statement : sql::kOwnRowsToDelete) tx.exec(statement, {user.id});
  });
  if (picture) app.storage->remove(*picture);
  http::Response res = http::ok({{"message", "Account deleted successfully"}});
  auth::end_session(app, req, res);
  return res;
}

}  // namespace

void register_account_routes(App& app) {
  app.router.get("/api/settings/account/profile", [&app](http::Request& req) { return profile_page(app, req); });
  app.router.post("/api/settings/profile", [&app](http::Request& req) { return save_profile(app, req); });
  app.router.post("/api/auth/change-email", [&app](http::Request& req) { return request_email_change(app, req); });
  app.router.post("/api/auth/change-email/verify", [&app](http::Request& req) { return confirm_email_change(app, req); });
  app.router.post("/api/settings/profile/organisation/leave",
                  [&app](http::Request& req) { return leave_organisation(app, req); });
  app.router.del("/api/settings/account/delete", [&app](http::Request& req) { return delete_account(app, req); });
}

}  // namespace vanoku::context
