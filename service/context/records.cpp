#include "context/records.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "context/json_fields.hpp"

namespace vanoku::context {

namespace json = boost::json;

bool valid_currency(const std::string& code) {
  static constexpr std::array codes = {"AUD", "USD", "EUR", "GBP", "JPY", "INR", "KRW",
                                       "RUB", "THB", "VND", "TRY", "CAD", "NZD", "SGD"};
  for (const char* c : codes)
    if (code == c) return true;
  return false;
}

json::value money(const std::optional<std::int64_t>& cents) {
  if (!cents) return nullptr;
  // Printed from the integer so that no binary fraction creeps in: 1234567 -> 12345.67
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", *cents < 0 ? "-" : "", std::llabs(*cents) / 100,
                std::llabs(*cents) % 100);
  return json::parse(buf);
}

std::optional<std::int64_t> cents_from(const json::value& v) {
  std::string text;
  if (v.is_string()) text = std::string(v.as_string());
  else if (v.is_int64()) return v.as_int64() >= 0 ? std::optional(v.as_int64() * 100) : std::nullopt;
  else if (v.is_uint64()) return static_cast<std::int64_t>(v.as_uint64()) * 100;
  else if (v.is_double()) {
    if (!(v.as_double() >= 0) || v.as_double() > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v.as_double() * 100));
  } else return std::nullopt;
  // Decimal text: digits, at most one point, at most two decimals.
  std::int64_t whole = 0, frac = 0;
  int decimals = -1;
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c == '.') {
      if (decimals >= 0) return std::nullopt;
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      if (decimals < 0) whole = whole * 10 + (c - '0');
      else if (decimals < 2) frac = frac * 10 + (c - '0'), ++decimals;
      else return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (decimals == 1) frac *= 10;
  return whole * 100 + frac;
}

json::object organisation_json(const db::Row& r) {
  return {{"id", r.text("id")},
          {"name", r.text("name")},
          {"description", r.text("description")},
          {"logoUrl", nullable(r.optional_text("logo_url"))},
          {"photoUrl", nullable(r.optional_text("photo_url"))},
          {"businessNumber", nullable(r.optional_text("business_number"))},
          {"countryCode", nullable(r.optional_text("country_code"))},
          {"discipline", nullable(r.optional_text("discipline"))},
          {"mailPrefix", nullable(r.optional_text("mail_prefix"))},
          {"baseCurrency", r.text("base_currency")},
          {"address",
           {{"street", nullable(r.optional_text("address_street"))},
            {"city", nullable(r.optional_text("address_city"))},
            {"state", nullable(r.optional_text("address_state"))},
            {"postcode", nullable(r.optional_text("address_postcode"))},
            {"country", nullable(r.optional_text("address_country"))}}},
          {"toolSettings", r.text("tool_settings")},
          {"dateCreated", r.text("created_at")}};
}

json::object project_json(const db::Row& r, const std::string& base_currency) {
  json::value tiers = nullptr;
  if (auto t = r.optional_text("location_tier_names")) {
    boost::system::error_code ec;
    auto parsed = json::parse(*t, ec);
    if (!ec) tiers = std::move(parsed);
  }
  return {{"id", r.text("id")},
          {"organisationId", r.text("organisation_id")},
          {"name", r.text("name")},
          {"description", r.text("description")},
          {"projectCode", nullable(r.optional_text("project_code"))},
          {"projectValue", money(r.optional_integer("project_value_cents"))},
          {"projectCurrency", r.optional_text("project_currency").value_or(base_currency)},
          {"projectStartDate", nullable(r.optional_text("project_start_date"))},
          {"projectEndDate", nullable(r.optional_text("project_end_date"))},
          {"projectTimeZone", nullable(r.optional_text("project_time_zone"))},
          {"projectLogo", nullable(r.optional_text("project_logo"))},
          {"projectPhoto", nullable(r.optional_text("project_photo"))},
          {"archivedAt", nullable(r.optional_text("archived_at"))},
          {"locationTierNames", std::move(tiers)},
          {"dateCreated", r.text("created_at")}};
}

std::optional<json::object> user_record(db::Connection& db, const std::string& user_id) {
  auto r = db.query_one(
      "SELECT u.id, u.email, u.first_name, u.last_name, u.email_verified_at, u.organisation_id, u.avatar_url, "
      "u.avatar_storage_key, u.job_title, u.phone_number, u.onboarding, o.name AS org_name "
      "FROM users u LEFT JOIN organisations o ON o.id = u.organisation_id WHERE u.id = $1",
      {user_id});
  if (!r) return std::nullopt;
  auto avatar = r->optional_text("avatar_url");
  if (!avatar) {
    if (auto key = r->optional_text("avatar_storage_key")) avatar = "/api/settings/account/profile/avatar/" + *key;
  }
  return json::object{{"id", r->text("id")},
                      {"email", r->text("email")},
                      {"firstName", nullable(r->optional_text("first_name"))},
                      {"lastName", nullable(r->optional_text("last_name"))},
                      {"verified", r->is_null("email_verified_at") ? 0 : 1},
                      {"organisationId", nullable(r->optional_text("organisation_id"))},
                      {"orgName", nullable(r->optional_text("org_name"))},
                      {"avatarUrl", nullable(avatar)},
                      {"avatarStorageKey", nullable(r->optional_text("avatar_storage_key"))},
                      {"jobTitle", nullable(r->optional_text("job_title"))},
                      {"phoneNumber", nullable(r->optional_text("phone_number"))},
                      {"onboarding", r->optional_integer("onboarding").value_or(0)}};
}

db::Rows visible_projects(db::Connection& db, const std::string& user_id, const std::optional<std::string>& organisation_id) {
  // A project is reached through an organisation membership: in the organisation's own projects
  // by its administrators and by project members who joined through it (or through no named
  // organisation); in a partner's project only by members who joined through that membership.
  return db.query(
      "SELECT p.id AS project_id, p.name AS project_name, p.project_logo, o.id AS organisation_id, "
      "  o.name AS organisation_name "
      "FROM organisation_members om "
      "JOIN organisations o ON o.id = om.organisation_id "
      "JOIN projects p ON "
      "  (p.organisation_id = om.organisation_id AND (om.role IN ('owner', 'admin') OR EXISTS ("
      "     SELECT 1 FROM project_members pm WHERE pm.project_id = p.id AND pm.user_id = om.user_id "
      "     AND (pm.organisation_user_id IS NULL OR pm.organisation_user_id = om.id)))) "
      "  OR (p.organisation_id <> om.organisation_id AND EXISTS ("
      "     SELECT 1 FROM project_members pm WHERE pm.project_id = p.id AND pm.user_id = om.user_id "
      "     AND pm.organisation_user_id = om.id)) "
      "WHERE om.user_id = $1 AND om.status = 'active' AND ($2 = '' OR om.organisation_id = $2) "
      "ORDER BY o.name, o.id, p.name",
      {user_id, organisation_id.value_or("")});
}

}  // namespace vanoku::context
