// The signed-in user's preferences: the page's data, the language, the e-mail subscriptions and the
// notification choices (GET and PATCH); and who switched a module off.
#include "context/preferences.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <boost/json.hpp>

#include "app.hpp"
#include "core/clock.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// SELECT * because the page reads the language, the time zone and every subscription column from
// this one row.
constexpr const char* kPreferences = "SELECT * FROM user_preferences WHERE user_id = $1";
// The time zone set on the user's own record takes precedence over the preferences row in
// preferences_page.
constexpr const char* kChosenZone = "SELECT timezone FROM users WHERE id = $1";
// Upsert. The first choice creates the row; later ones change only language and date_updated,
// keeping date_created.
constexpr const char* kSetLanguage =
    "INSERT INTO user_preferences (user_id, language, date_created, date_updated) VALUES ($1, $2, $3, $3) "
    "ON CONFLICT (user_id) DO UPDATE SET language = excluded.language, date_updated = excluded.date_updated";
// All notification choices are one JSON text column, parsed by stored_choices.
constexpr const char* kNotificationChoices = "SELECT notification_preferences FROM user_preferences WHERE user_id = $1";
// Creates an empty preferences row when none exists, or only bumps date_updated. Either way the
// later UPDATE always has a row to write.
constexpr const char* kTouchPreferences =
    "INSERT INTO user_preferences (user_id, date_created, date_updated) VALUES ($1, $2, $2) "
    "ON CONFLICT (user_id) DO UPDATE SET date_updated = excluded.date_updated";
// Writes the whole merged JSON back in one go; run only after kTouchPreferences inside the same
// transaction.
constexpr const char* kSetNotificationChoices =
    "UPDATE user_preferences SET notification_preferences = $1, date_updated = $2 WHERE user_id = $3";
// The join keeps only project members who have stored choices. Members with none never appear
// here, so they can never count as opted out.
constexpr const char* kProjectPeoplesChoices =
    "SELECT p.user_id, p.notification_preferences FROM user_preferences p "
    "JOIN project_members pm ON pm.user_id = p.user_id "
    "WHERE pm.project_id = $1 AND p.notification_preferences IS NOT NULL";
// The subscriptions' statement is made from kSubscriptions (its columns are constants of this file).
std::string set_subscriptions();
}  // namespace sql

// Longest category or event key that valid_key accepts.
constexpr std::size_t kMaxKey = 64;

// The languages the preferences page offers.
constexpr std::array<std::string_view, 9> kLanguages = {"en", "fr", "de", "es", "pt", "ru", "ja", "ko", "zh"};

// The e-mail subscriptions: the name the page uses, the column, and the value of a user who never chose.
struct Subscription {
  // The key used in request and response bodies.
  const char* name;
  const char* column;
  // Shown only when the user has no preferences row yet.
  bool on_by_default;
  // Names the field in form errors.
  const char* label;
};
// Array order fixes both the column order in set_subscriptions and the order in which
// choose_subscriptions appends values. Both must walk this array the same way, or values land in
// the wrong columns.
constexpr std::array<Subscription, 5> kSubscriptions = {{
    {"transactionalEmails", "transactional_emails", true, "Transactional emails"},
    {"securityEmails", "security_emails", true, "Security emails"},
    {"marketingEmails", "marketing_emails", false, "Marketing emails"},
    {"newsletterEmails", "newsletter_emails", false, "Newsletter emails"},
    {"productUpdates", "product_updates", false, "Product updates"},
}};

// Builds an upsert from kSubscriptions: $1 is the user id, $2 the time for both date columns, then
// $3 to $7 the five columns in array order. For example, transactional_emails is $3 and
// product_updates is $7. Every column name comes from the constants above.
std::string sql::set_subscriptions() {
  std::string columns = "user_id, date_created, date_updated", placeholders = "$1, $2, $2",
              updates = "date_updated = excluded.date_updated";
  // n starts at 2 so that the pre-increment gives the first subscription $3.
  int n = 2;
  for (const auto& s : kSubscriptions) {
    columns += std::string(", ") + s.column;
    placeholders += ", $" + std::to_string(++n);
    updates += std::string(", ") + s.column + " = excluded." + s.column;
  }
  return "INSERT INTO user_preferences (" + columns + ") VALUES (" + placeholders + ") ON CONFLICT (user_id) DO UPDATE SET " +
         updates;
}

constexpr const char* kDefaultLanguage = "en";
// Used only when the user record has no time zone and there is no preferences row.
constexpr const char* kDefaultTimezone = "Australia/Sydney";

// No text, text that does not parse, and JSON that is not an object all give an empty object, so
// callers never see a parse error.
json::object stored_choices(const std::optional<std::string>& text) {
  if (!text) return {};
  json::error_code ec;
  auto v = json::parse(*text, ec);
  return !ec && v.is_object() ? v.as_object() : json::object{};
}

// Accepts 1 to 64 characters of letters, digits or underscore: "task_assigned" passes, while
// "task-assigned" and "" fail. The cast keeps bytes above 127 in range for isalnum.
bool valid_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKey) return false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

// A user is opted out only when every listed event is explicitly false. A missing or non-boolean
// value counts as on. Example: with events {a, b}, choices {a:false} keep the user (b is missing),
// while {a:false, b:false} put them in the set.
std::set<std::string> users_opted_out(db::Connection& db, const std::string& project_id, std::string_view category,
                                      const std::vector<std::string>& events) {
  std::set<std::string> out;
  for (const auto& r : db.query(sql::kProjectPeoplesChoices, {project_id})) {
    auto choices = stored_choices(r.optional_text("notification_preferences"));
    auto chosen = choices.if_contains(category);
    // A category that is absent or is not an object leaves every one of its events on for that
    // user.
    if (!chosen || !chosen->is_object()) continue;
    // Starting from false when events is empty means an empty list opts no one out.
    bool all_off = !events.empty();
    for (const auto& e : events) {
      auto v = chosen->as_object().if_contains(e);
      if (!v || !v->is_bool() || v->as_bool()) all_off = false;
    }
    if (all_off) out.insert(r.text("user_id"));
  }
  return out;
}

namespace {

// The preferences page: each form with the stored values, or the defaults while nothing is stored.
// The time zone is the one the user set (kept on the user), else the preferences' own.
http::Response preferences_page(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto row = app.db->query_one(sql::kPreferences, {user.id});
  auto chosen_zone = app.db->query_one(sql::kChosenZone, {user.id});
  std::string zone = kDefaultTimezone;
  // Precedence: the user record's zone when it is not null, then the preferences row's timezone,
  // then kDefaultTimezone.
  if (chosen_zone && !chosen_zone->is_null("timezone")) zone = chosen_zone->text("timezone");
  else if (row) zone = row->text("timezone");
  json::object communication;
  // With a row, each subscription shows its stored column; without one, its on_by_default value.
  for (const auto& s : kSubscriptions) communication[s.name] = row ? row->boolean(s.column) : s.on_by_default;
  return http::ok({{"languageForm", {{"language", row ? row->text("language") : std::string(kDefaultLanguage)}}},
                   {"timezoneForm", {{"timezone", zone}}},
                   {"communicationForm", std::move(communication)}});
}

http::Response choose_language(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  // This reading only checks the field's type. The membership check below then admits only the
  // nine codes in kLanguages.
  form.text("language", {.label = "Language"});
  form.done();
  // Read again from the raw body because a missing or unlisted language has to fail with 400
  // "Unsupported language".
  auto language = body.if_contains("language");
  if (!language || !language->is_string() ||
      std::find(kLanguages.begin(), kLanguages.end(), std::string_view(language->as_string())) == kLanguages.end())
    return http::fail(400, "Unsupported language");
  app.db->exec(sql::kSetLanguage, {user.id, std::string(language->as_string()), core::now_text()});
  return http::ok();
}

// All five subscriptions at once.
http::Response choose_subscriptions(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  // These are $1 and $2 of set_subscriptions. The five booleans follow in kSubscriptions order.
  std::vector<db::Value> values{user.id, core::now_text()};
  std::vector<std::optional<bool>> chosen;
  for (const auto& s : kSubscriptions) chosen.push_back(form.boolean(s.name, {.label = s.label}));
  form.done();
  for (std::size_t i = 0; i < kSubscriptions.size(); ++i) {
    // All five must be sent as booleans, so a partial update is refused, naming the first one
    // missing, e.g. "Missing or invalid marketingEmails".
    if (!chosen[i]) return http::fail(400, std::string("Missing or invalid ") + kSubscriptions[i].name);
    values.emplace_back(*chosen[i]);
  }
  // The statement text is built anew on each call.
  app.db->exec(sql::set_subscriptions(), values);
  return http::ok();
}

http::Response notification_choices(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto row = app.db->query_one(sql::kNotificationChoices, {user.id});
  // A user with no row, or a row with no stored choices, gets an empty object.
  return http::ok({{"notificationPreferences", stored_choices(row ? row->optional_text("notification_preferences")
                                                                  : std::nullopt)}});
}

// Merges the choices sent ({category: {event: bool}}) into the stored ones.
http::Response merge_notification_choices(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  // The whole body is validated before the transaction opens, so one bad category or event writes
  // nothing at all.
  for (const auto& [category, events] : body) {
    if (!valid_key(category) || !events.is_object())
      throw http::ValidationError({{"notificationPreferences", {"Each category holds its events' choices."}}});
    for (const auto& [event, on] : events.as_object())
      if (!valid_key(event) || !on.is_bool())
        throw http::ValidationError({{"notificationPreferences", {"Each event is switched on or off."}}});
  }
  app.db->transaction([&](db::Connection& tx) {
    auto now = core::now_text();
    // Touching the row first holds it until the merged choices are written.
    tx.exec(sql::kTouchPreferences, {user.id, now});
    // The touch above guarantees the row exists, so row is never empty here.
    auto row = tx.query_one(sql::kNotificationChoices, {user.id});
    auto choices = stored_choices(row->optional_text("notification_preferences"));
    for (const auto& [category, events] : body) {
      // operator[] creates a missing category. A stored category that is not an object is replaced
      // with an empty one.
      auto& target = choices[category];
      if (!target.is_object()) target = json::object{};
      // Only the events sent are changed. For example, stored {tasks:{a:false,b:true}} plus sent
      // {tasks:{b:false}} gives {tasks:{a:false,b:false}}; categories that were not sent keep
      // their stored values.
      for (const auto& [event, on] : events.as_object()) target.as_object()[event] = on;
    }
    tx.exec(sql::kSetNotificationChoices, {json::serialize(choices), now, user.id});
  });
  return http::ok();
}

}  // namespace

void register_preference_routes(App& app) {
  // GET reads and PATCH merges at this same path.
  const std::string choices = "/api/settings/preferences/notification-preferences";
  app.router.get("/api/settings/account/preferences", [&app](http::Request& req) { return preferences_page(app, req); });
  app.router.post("/api/settings/preferences/language", [&app](http::Request& req) { return choose_language(app, req); });
  app.router.post("/api/settings/preferences/communication",
                  [&app](http::Request& req) { return choose_subscriptions(app, req); });
  app.router.get(choices, [&app](http::Request& req) { return notification_choices(app, req); });
  app.router.patch(choices, [&app](http::Request& req) { return merge_notification_choices(app, req); });
}

}  // namespace vanoku::context
