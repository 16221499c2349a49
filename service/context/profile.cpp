// Onboarding, the profile picture, and the user menu's support, feedback and referral messages.
#include <array>

#include "app.hpp"
#include "auth/limits.hpp"
#include "auth/rules.hpp"
#include "context/images.hpp"
#include "context/json_fields.hpp"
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
// Only pending applications, newest first. The organisation's name is joined in to fill
// organisationName.
constexpr const char* kPendingApplications =
    "SELECT a.id, a.organisation_id, a.status, a.date_created, o.name "
    "FROM organisation_applications a JOIN organisations o ON o.id = a.organisation_id "
    "WHERE a.user_id = $1 AND a.status = 'pending' ORDER BY a.date_created DESC";
// Only active memberships, ordered by organisation name.
constexpr const char* kMemberships =
    "SELECT o.id, o.name FROM organisation_members om JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name";
constexpr const char* kProfile = "SELECT first_name, last_name, job_title, phone_number FROM users WHERE id = $1";
// onboarding becomes 1 only when $5 is 1. A 0 keeps the stored value, so a save without completed
// never clears a finished onboarding.
constexpr const char* kSaveProfile =
    "UPDATE users SET first_name = $1, last_name = $2, job_title = $3, phone_number = $4, "
    "onboarding = CASE WHEN CAST($5 AS INTEGER) = 1 THEN 1 ELSE onboarding END WHERE id = $6";
constexpr const char* kAvatarKey = "SELECT avatar_storage_key FROM users WHERE id = $1";
// The key and the served URL are written together, and kClearAvatar clears them together.
constexpr const char* kSetAvatar = "UPDATE users SET avatar_storage_key = $1, avatar_url = $2 WHERE id = $3";
constexpr const char* kClearAvatar = "UPDATE users SET avatar_storage_key = NULL, avatar_url = NULL WHERE id = $1";
// show_avatar serves a key only while some user holds it as their current avatar.
constexpr const char* kAvatarInUse = "SELECT id FROM users WHERE avatar_storage_key = $1";
// user_id is null for senders who are signed out.
constexpr const char* kStoreMessage =
    "INSERT INTO user_messages (id, user_id, kind, email, subject, message, date_created) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
}  // namespace sql

const kit::RowShape kApplicationShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"organisationName", "name"},
    {"status", "status"},
    {"dateCreated", "date_created"},
};
const kit::RowShape kOrganisationShape{{"id", "id"}, {"name", "name"}};

// Prefix of every avatar URL. replace_avatar appends the storage key, and show_avatar's route
// captures the remainder as {*key}.
constexpr const char* kAvatarRoute = "/api/settings/account/profile/avatar/";

// Names take 2 to 99 characters and job titles at most 99, counted with kit::characters rather
// than bytes.
constexpr std::size_t kMinName = 2, kNameUnder = 100, kJobTitleUnder = 100;

// Adds at most one error per name. For example, "A" (1 character) is too short, and a
// 100-character name is too long.
void check_person_name(std::map<std::string, std::vector<std::string>>& errors, const std::string& field,
                       const std::string& label, const std::string& value) {
  auto n = kit::characters(value);
  if (n < kMinName) errors[field].push_back(label + " must be at least " + std::to_string(kMinName) + " characters");
  else if (n >= kNameUnder) errors[field].push_back(label + " must be less than " + std::to_string(kNameUnder) + " characters");
}

// Flags bytes below 0x20 and DEL. With line_breaks_allowed, newline, carriage return and tab pass.
// Bytes from 0x80 up are not flagged, so multibyte UTF-8 text passes.
bool has_control_character(std::string_view text, bool line_breaks_allowed) {
  for (unsigned char c : text) {
    if (line_breaks_allowed && (c == '\n' || c == '\r' || c == '\t')) continue;
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Stores a message of the user menu and mails it to the service's own mailbox. Everything is
// checked before anything is stored; the subject and the address go into the mail's header, so
// they are single lines. Sends are limited per client address and per account (or, signed out,
// per address given).
http::Response user_message(App& app, http::Request& req, const std::string& kind, const std::string& label) {
  const auto* user = req.user();
  auto body = req.json();
  kit::Form form(body);
  // Missing fields become empty strings and then fail the specific checks below.
  auto email = auth::normalise_email(form.text("email", {.label = "Email"}).value_or(""));
  auto subject = form.text("subject", {.label = "Subject"}).value_or("");
  auto message = form.text("message", {.label = "Message"}).value_or("");
  form.done();
  std::map<std::string, std::vector<std::string>> errors;
  if (!auth::is_valid_email(email)) errors["email"].push_back("Please enter a valid email address");
  if (subject.empty()) errors["subject"].push_back("Subject is required");
  else if (has_control_character(subject, false)) errors["subject"].push_back("Subject must be a single line");
  if (message.empty()) errors["message"].push_back("Message is required");
  else if (has_control_character(message, true)) errors["message"].push_back("Message contains characters that cannot be sent");
  // These limits count bytes, unlike the profile name checks. They can add a second error next to
  // a control-character one.
  if (subject.size() > 200) errors["subject"].push_back("Subject must be less than 200 characters");
  if (message.size() > 10000) errors["message"].push_back("Message must be less than 10000 characters");
  if (!errors.empty()) throw http::ValidationError(errors);
  // Only messages sent count; refused ones do not use up the allowance.
  const std::string sender = user ? "user:" + user->id : "email:" + email;
  if (auth::limit_reached(app, auth::kMessagesPerAddress, req.remote_address) ||
      auth::limit_reached(app, auth::kMessagesPerAccount, sender))
    throw http::HttpError(429, auth::kTooManyAttempts);
  // Both counters are bumped only after both limits have passed, and before anything is stored.
  auth::count_attempt(app, auth::kMessagesPerAddress, req.remote_address);
  auth::count_attempt(app, auth::kMessagesPerAccount, sender);
  // The message is stored before the mail is sent.
  app.db->exec(sql::kStoreMessage,
               {core::new_id(), user ? std::optional<std::string>(user->id) : std::nullopt, kind, email, subject, message,
                core::now_text()});
  // Plain-text mail only; the sender's address is its first line, and the label tags the subject.
  app.mailer->send({.to = app.settings.support_email,
                    .subject = "[" + label + "] " + subject,
                    .text = "From: " + email + "\n\n" + message,
                    .html = ""});
  return http::ok({{"message", label + " sent"}});
}

// The onboarding page: the user, their pending applications and their organisations.
http::Response onboarding_layout(App& app, http::Request& req) {
  const auto& user = req.require_user();
  // One leased connection serves the user record and both lists.
  auto lease = app.db->acquire();
  auto record = user_record(*lease, user.id);
  // A session whose user record is gone is answered as signed out.
  if (!record) throw http::HttpError(401, "Not signed in");
  json::array applications, organisations;
  for (const auto& r : lease->query(sql::kPendingApplications, {user.id}))
    applications.push_back(kit::to_json(r, kApplicationShape));
  for (const auto& r : lease->query(sql::kMemberships, {user.id})) organisations.push_back(kit::to_json(r, kOrganisationShape));
  return http::ok({{"user", *record}, {"applications", applications}, {"organisations", organisations}});
}

// Saves the members sent; a member left out keeps its stored value.
http::Response save_profile(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  // Read before the form so that members left out can fall back to their stored values.
  auto current = app.db->query_one(sql::kProfile, {user.id});
  kit::Form form(body);
  // A sent key takes its sent value, with null becoming "". A key that was not sent takes the
  // stored column, with null also becoming "".
  auto value = [&](const char* key, const char* column, const char* label) {
    auto given = form.text(key, {.label = label});
    return form.has(key) ? given.value_or("") : current->optional_text(column).value_or("");
  };
  auto first = value("firstName", "first_name", "First name"), last = value("lastName", "last_name", "Last name");
  auto job = value("jobTitle", "job_title", "Job title"), phone = value("phoneNumber", "phone_number", "Phone number");
  auto completed = form.boolean("completed", {.label = "Completed"});
  form.done();
  std::map<std::string, std::vector<std::string>> errors;
  // The checks run after the fallback, so a stored name that no longer meets the rules fails even
  // when the request left it out.
  check_person_name(errors, "firstName", "First name", first);
  check_person_name(errors, "lastName", "Last name", last);
  if (kit::characters(job) >= kJobTitleUnder)
    errors["jobTitle"].push_back("Job title must be less than " + std::to_string(kJobTitleUnder) + " characters");
  // Up to 20 bytes of digits, plus signs and spaces. An empty number is allowed.
  if (!phone.empty() && (phone.size() > 20 || phone.find_first_not_of("+0123456789 ") != std::string::npos))
    errors["phoneNumber"].push_back("Enter a valid phone number");
  if (!errors.empty()) throw http::ValidationError(errors);
  const bool done = completed.value_or(false);
  // An empty job title or phone number is stored as NULL rather than "".
  app.db->exec(sql::kSaveProfile, {first, last, job.empty() ? std::optional<std::string>() : job,
                                   phone.empty() ? std::optional<std::string>() : phone, done ? 1 : 0, user.id});
  return http::ok({{"message", "Profile saved"}});
}

http::Response replace_avatar(App& app, http::Request& req) {
  const auto& user = req.require_user();
  // The new image is stored under avatars/{user id} before the old key is read. The old file is
  // removed only after the new key is saved.
  auto key = store_uploaded_image(app, req, "avatars/" + user.id);
  auto old = app.db->query_one(sql::kAvatarKey, {user.id});
  auto url = kAvatarRoute + key;
  app.db->exec(sql::kSetAvatar, {key, url, user.id});
  if (old)
    if (auto previous = old->optional_text("avatar_storage_key")) app.storage->remove(*previous);
  return http::ok({{"avatarUrl", url}, {"avatarStorageKey", key}});
}

http::Response remove_avatar(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto old = app.db->query_one(sql::kAvatarKey, {user.id});
  // Both columns are cleared before the old file is removed.
  app.db->exec(sql::kClearAvatar, {user.id});
  if (old)
    if (auto previous = old->optional_text("avatar_storage_key")) app.storage->remove(*previous);
  return http::ok({{"avatarUrl", nullptr}});
}

// A person's current picture, for signed-in users (colleagues see each other's avatars).
http::Response show_avatar(App& app, http::Request& req) {
  // Any signed-in user may fetch a picture; the call serves only as the sign-in check.
  req.require_user();
  const auto& key = req.param("key");
  // A key that no user currently holds answers 404, even if the object is still in storage.
  if (!app.db->query_one(sql::kAvatarInUse, {key})) throw http::HttpError(404, "Not found");
  return serve_image(app, key);
}

}  // namespace

void register_profile_routes(App& app) {
  app.router.get("/api/onboarding/layout", [&app](http::Request& req) { return onboarding_layout(app, req); });
  app.router.post("/api/onboarding/profile", [&app](http::Request& req) { return save_profile(app, req); });
  app.router.post("/api/settings/account/profile/avatar", [&app](http::Request& req) { return replace_avatar(app, req); });
  app.router.del("/api/settings/account/profile/avatar", [&app](http::Request& req) { return remove_avatar(app, req); });
  app.router.get(std::string(kAvatarRoute) + "{*key}", [&app](http::Request& req) { return show_avatar(app, req); });
  // The three message routes differ only in the kind stored and the label. For example, feedback
  // sends a mail whose subject begins "[Feedback]" and replies "Feedback sent". They do not
  // require sign-in.
  app.router.post("/api/support", [&app](http::Request& req) { return user_message(app, req, "support", "Support request"); });
  app.router.post("/api/feedback", [&app](http::Request& req) { return user_message(app, req, "feedback", "Feedback"); });
  app.router.post("/api/referandearn", [&app](http::Request& req) { return user_message(app, req, "referral", "Referral"); });
}

}  // namespace vanoku::context
