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
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

constexpr const char* kAvatarRoute = "/api/settings/account/profile/avatar/";

constexpr std::size_t kMinName = 2, kNameUnder = 100, kJobTitleUnder = 100;

void check_person_name(std::map<std::string, std::vector<std::string>>& errors, const std::string& field,
                       const std::string& label, const std::string& value) {
  auto n = kit::characters(value);
  if (n < kMinName) errors[field].push_back(label + " must be at least " + std::to_string(kMinName) + " characters");
  else if (n >= kNameUnder) errors[field].push_back(label + " must be less than " + std::to_string(kNameUnder) + " characters");
}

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
  auto email = auth::normalise_email(str(body, "email")), subject = str(body, "subject"), message = str(body, "message");
  std::map<std::string, std::vector<std::string>> errors;
  if (!auth::is_valid_email(email)) errors["email"].push_back("Please enter a valid email address");
  if (subject.empty()) errors["subject"].push_back("Subject is required");
  else if (has_control_character(subject, false)) errors["subject"].push_back("Subject must be a single line");
  if (message.empty()) errors["message"].push_back("Message is required");
  else if (has_control_character(message, true)) errors["message"].push_back("Message contains characters that cannot be sent");
  if (subject.size() > 200) errors["subject"].push_back("Subject must be less than 200 characters");
  if (message.size() > 10000) errors["message"].push_back("Message must be less than 10000 characters");
  if (!errors.empty()) throw http::ValidationError(errors);
  // Only messages sent count; refused ones do not use up the allowance.
  const std::string sender = user ? "user:" + user->id : "email:" + email;
  if (auth::limit_reached(app, auth::kMessagesPerAddress, req.remote_address) ||
      auth::limit_reached(app, auth::kMessagesPerAccount, sender))
    throw http::HttpError(429, auth::kTooManyAttempts);
  auth::count_attempt(app, auth::kMessagesPerAddress, req.remote_address);
  auth::count_attempt(app, auth::kMessagesPerAccount, sender);
  app.db->exec("INSERT INTO user_messages (id, user_id, kind, email, subject, message, date_created) "
               "VALUES ($1, $2, $3, $4, $5, $6, $7)",
               {core::new_id(), user ? std::optional<std::string>(user->id) : std::nullopt, kind, email, subject, message,
                core::now_text()});
  app.mailer->send({.to = app.settings.support_email,
                    .subject = "[" + label + "] " + subject,
                    .text = "From: " + email + "\n\n" + message,
                    .html = ""});
  return http::ok({{"message", label + " sent"}});
}

}  // namespace

void register_profile_routes(App& app) {
  app.router.get("/api/onboarding/layout", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto lease = app.db->acquire();
    auto record = user_record(*lease, user.id);
    if (!record) throw http::HttpError(401, "Not signed in");
    json::array applications, organisations;
    for (const auto& r : lease->query("SELECT a.id, a.organisation_id, a.status, a.date_created, o.name "
                                      "FROM organisation_applications a JOIN organisations o ON o.id = a.organisation_id "
                                      "WHERE a.user_id = $1 AND a.status = 'pending' ORDER BY a.date_created DESC",
                                      {user.id}))
      applications.push_back(json::object{{"id", r.text("id")},
                                          {"organisationId", r.text("organisation_id")},
                                          {"organisationName", r.text("name")},
                                          {"status", r.text("status")},
                                          {"dateCreated", r.text("date_created")}});
    for (const auto& r : lease->query("SELECT o.id, o.name FROM organisation_members om "
                                      "JOIN organisations o ON o.id = om.organisation_id "
                                      "WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name",
                                      {user.id}))
      organisations.push_back(json::object{{"id", r.text("id")}, {"name", r.text("name")}});
    return http::ok({{"user", *record}, {"applications", applications}, {"organisations", organisations}});
  });

  app.router.post("/api/onboarding/profile", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto body = req.json();
    auto current = app.db->query_one(
        "SELECT first_name, last_name, job_title, phone_number FROM users WHERE id = $1", {user.id});
    auto value = [&](const char* key, const char* column) {
      return body.contains(key) ? str(body, key) : current->optional_text(column).value_or("");
    };
    auto first = value("firstName", "first_name"), last = value("lastName", "last_name");
    auto job = value("jobTitle", "job_title"), phone = value("phoneNumber", "phone_number");
    std::map<std::string, std::vector<std::string>> errors;
    check_person_name(errors, "firstName", "First name", first);
    check_person_name(errors, "lastName", "Last name", last);
    if (kit::characters(job) >= kJobTitleUnder)
      errors["jobTitle"].push_back("Job title must be less than " + std::to_string(kJobTitleUnder) + " characters");
    if (!phone.empty() && (phone.size() > 20 || phone.find_first_not_of("+0123456789 ") != std::string::npos))
      errors["phoneNumber"].push_back("Enter a valid phone number");
    if (!errors.empty()) throw http::ValidationError(errors);
    auto completed = body.if_contains("completed");
    const bool done = completed && completed->is_bool() && completed->as_bool();
    app.db->exec("UPDATE users SET first_name = $1, last_name = $2, job_title = $3, phone_number = $4, "
                 "onboarding = CASE WHEN CAST($5 AS INTEGER) = 1 THEN 1 ELSE onboarding END WHERE id = $6",
                 {first, last, job.empty() ? std::optional<std::string>() : job,
                  phone.empty() ? std::optional<std::string>() : phone, done ? 1 : 0, user.id});
    return http::ok({{"message", "Profile saved"}});
  });

  app.router.post("/api/settings/account/profile/avatar", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto key = store_uploaded_image(app, req, "avatars/" + user.id);
    auto old = app.db->query_one("SELECT avatar_storage_key FROM users WHERE id = $1", {user.id});
    auto url = kAvatarRoute + key;
    app.db->exec("UPDATE users SET avatar_storage_key = $1, avatar_url = $2 WHERE id = $3", {key, url, user.id});
    if (old)
      if (auto previous = old->optional_text("avatar_storage_key")) app.storage->remove(*previous);
    return http::ok({{"avatarUrl", url}, {"avatarStorageKey", key}});
  });

  app.router.del("/api/settings/account/profile/avatar", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto old = app.db->query_one("SELECT avatar_storage_key FROM users WHERE id = $1", {user.id});
    app.db->exec("UPDATE users SET avatar_storage_key = NULL, avatar_url = NULL WHERE id = $1", {user.id});
    if (old)
      if (auto previous = old->optional_text("avatar_storage_key")) app.storage->remove(*previous);
    return http::ok({{"avatarUrl", nullptr}});
  });

  // A person's current picture, for signed-in users (colleagues see each other's avatars).
  app.router.get(std::string(kAvatarRoute) + "{*key}", [&app](http::Request& req) {
    req.require_user();
    const auto& key = req.param("key");
    if (!app.db->query_one("SELECT id FROM users WHERE avatar_storage_key = $1", {key}))
      throw http::HttpError(404, "Not found");
    return serve_image(app, key);
  });

  app.router.post("/api/support", [&app](http::Request& req) { return user_message(app, req, "support", "Support request"); });
  app.router.post("/api/feedback", [&app](http::Request& req) { return user_message(app, req, "feedback", "Feedback"); });
  app.router.post("/api/referandearn", [&app](http::Request& req) { return user_message(app, req, "referral", "Referral"); });
}

}  // namespace vanoku::context
