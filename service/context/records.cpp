/*
 * Turns database rows into the JSON records of organisations, projects and users, and runs the
 * queries for the signed-in user and for the projects a user can reach. Each kit::RowShape pairs a
 * JSON member name with a column. organisation_json and project_json join several shapes in turn,
 * so that nested or computed members (the address, the money value, the currency fallback, the
 * location tiers) sit between the plain columns. money and cents_from convert between integer
 * cents and decimal amounts, and valid_currency checks a code against a fixed list.
 */
#include "context/records.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "context/json_fields.hpp"
#include "kit/rows.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// The user with the active organisation's name; a user without a picture of their own is shown the
// one they uploaded.
constexpr const char* kUserRecord =
    "SELECT u.id, u.email, u.first_name, u.last_name, "
    "CASE WHEN u.email_verified_at IS NULL THEN 0 ELSE 1 END AS verified, u.organisation_id, o.name AS org_name, "
    "COALESCE(u.avatar_url, '/api/settings/account/profile/avatar/' || u.avatar_storage_key) AS avatar, "
    "u.avatar_storage_key, u.job_title, u.phone_number, u.onboarding "
    "FROM users u LEFT JOIN organisations o ON o.id = u.organisation_id WHERE u.id = $1";
// A project is reached through an organisation membership: in the organisation's own projects
// by its administrators and by project members who joined through it (or through no named
// organisation); in a partner's project only by members who joined through that membership.
constexpr const char* kVisibleProjects =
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
    "ORDER BY o.name, o.id, p.name";
}  // namespace sql

// An organisation (kOrganisationColumns): its head, its address nested, and its tail.
const kit::RowShape kOrganisationHead{
    {"id", "id"},
    {"name", "name"},
    {"description", "description"},
    {"logoUrl", "logo_url", kit::nullable},
    {"photoUrl", "photo_url", kit::nullable},
    {"businessNumber", "business_number", kit::nullable},
    {"countryCode", "country_code", kit::nullable},
    {"discipline", "discipline", kit::nullable},
    {"mailPrefix", "mail_prefix", kit::nullable},
    {"baseCurrency", "base_currency"},
};
// Read into an object of its own, which organisation_json puts under "address" instead of
// flattening it; every part may be null.
const kit::RowShape kOrganisationAddress{
    {"street", "address_street", kit::nullable},
    {"city", "address_city", kit::nullable},
    {"state", "address_state", kit::nullable},
    {"postcode", "address_postcode", kit::nullable},
    {"country", "address_country", kit::nullable},
};
// Added after the address, so the members keep the order head, address, tail.
const kit::RowShape kOrganisationTail{
    {"toolSettings", "tool_settings"},
    {"dateCreated", "created_at"},
};

// A project (kProjectColumns), around its value, currency and location tiers, which are made here.
const kit::RowShape kProjectHead{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"name", "name"},
    {"description", "description"},
    {"projectCode", "project_code", kit::nullable},
};
const kit::RowShape kProjectMiddle{
    {"projectStartDate", "project_start_date", kit::nullable},
    {"projectEndDate", "project_end_date", kit::nullable},
    {"projectTimeZone", "project_time_zone", kit::nullable},
    {"projectLogo", "project_logo", kit::nullable},
    {"projectPhoto", "project_photo", kit::nullable},
    {"archivedAt", "archived_at", kit::nullable},
};
const kit::RowShape kProjectTail{
    {"dateCreated", "created_at"},
};

// Matches the column aliases of sql::kUserRecord. verified is the 0 or 1 of its CASE, so it is
// read as an integer, and avatarUrl is the COALESCE result.
const kit::RowShape kUserRecord{
    {"id", "id"},
    {"email", "email"},
    {"firstName", "first_name", kit::nullable},
    {"lastName", "last_name", kit::nullable},
    {"verified", "verified", kit::integer},
    {"organisationId", "organisation_id", kit::nullable},
    {"orgName", "org_name", kit::nullable},
    {"avatarUrl", "avatar", kit::nullable},
    {"avatarStorageKey", "avatar_storage_key", kit::nullable},
    {"jobTitle", "job_title", kit::nullable},
    {"phoneNumber", "phone_number", kit::nullable},
    {"onboarding", "onboarding", kit::integer},
};

// Adds the row's members of `shape` to `out`, after those it holds.
void add(json::object& out, const db::Row& row, const kit::RowShape& shape) {
  // Assigning by member name means that a member out already holds is overwritten with the row's
  // value, not duplicated.
  for (auto& [member, value] : kit::to_json(row, shape)) out[member] = std::move(value);
}

}  // namespace

// An exact, case-sensitive match against fourteen codes, so "aud" or " AUD" is rejected.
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
  // The sign is printed separately, and the magnitude is split into whole units and two-digit
  // cents: -5 gives "-0.05", and 1200 gives "12.00".
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", *cents < 0 ? "-" : "", std::llabs(*cents) / 100,
                std::llabs(*cents) % 100);
  return json::parse(buf);
}

// A non-negative integer is taken as whole units: 12 gives 1200, and -3 gives nothing. Booleans,
// nulls, arrays and objects give nothing.
std::optional<std::int64_t> cents_from(const json::value& v) {
  std::string text;
  if (v.is_string()) text = std::string(v.as_string());
  else if (v.is_int64()) return v.as_int64() >= 0 ? std::optional(v.as_int64() * 100) : std::nullopt;
  else if (v.is_uint64()) return static_cast<std::int64_t>(v.as_uint64()) * 100;
  else if (v.is_double()) {
    // The negated test also turns away NaN; amounts above 1e15 are refused.
    if (!(v.as_double() >= 0) || v.as_double() > 1e15) return std::nullopt;
    // Rounded to the nearest cent: 19.99 gives 1999.
    return static_cast<std::int64_t>(std::llround(v.as_double() * 100));
  } else return std::nullopt;
  // Decimal text: digits, at most one point, at most two decimals.
  std::int64_t whole = 0, frac = 0;
  // -1 means that no decimal point has been seen; after a point it counts the digits taken.
  int decimals = -1;
  // Empty text and text longer than 18 characters are refused before any digit is read.
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c == '.') {
      if (decimals >= 0) return std::nullopt;
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      // Digits before the point build the whole units. A third decimal is refused further down, so
      // "1.234" gives nothing.
      if (decimals < 0) whole = whole * 10 + (c - '0');
      else if (decimals < 2) frac = frac * 10 + (c - '0'), ++decimals;
      else return std::nullopt;
    } else {
      // Any other character, including a sign, a space or a comma, refuses the whole text, so "-5"
      // and "1,000" give nothing.
      return std::nullopt;
    }
  }
  // One decimal means tenths: "3.5" gives whole 3 and frac 5, scaled to 50, so 350 cents. "3."
  // leaves decimals at 0 and gives 300.
  if (decimals == 1) frac *= 10;
  return whole * 100 + frac;
}

json::object organisation_json(const db::Row& r) {
  auto out = kit::to_json(r, kOrganisationHead);
  out["address"] = kit::to_json(r, kOrganisationAddress);
  add(out, r, kOrganisationTail);
  return out;
}

// Expects the kProjectColumns columns; base_currency stands in when the project has no currency of
// its own.
json::object project_json(const db::Row& r, const std::string& base_currency) {
  json::value tiers = nullptr;
  // The tier names are stored as JSON text. A missing value, or text that fails to parse, leaves
  // the member null instead of failing the record.
  if (auto t = r.optional_text("location_tier_names")) {
    boost::system::error_code ec;
    auto parsed = json::parse(*t, ec);
    if (!ec) tiers = std::move(parsed);
  }
  auto out = kit::to_json(r, kProjectHead);
  out["projectValue"] = money(r.optional_integer("project_value_cents"));
  // A project without its own currency reports the organisation's base currency.
  out["projectCurrency"] = r.optional_text("project_currency").value_or(base_currency);
  add(out, r, kProjectMiddle);
  out["locationTierNames"] = std::move(tiers);
  add(out, r, kProjectTail);
  return out;
}

std::optional<json::object> user_record(db::Connection& db, const std::string& user_id) {
  auto r = db.query_one(sql::kUserRecord, {user_id});
  if (!r) return std::nullopt;
  return kit::to_json(*r, kUserRecord);
}

// An absent organisation is sent as the empty string, which the query's $2 = '' test reads as
// every active membership.
db::Rows visible_projects(db::Connection& db, const std::string& user_id, const std::optional<std::string>& organisation_id) {
  return db.query(sql::kVisibleProjects, {user_id, organisation_id.value_or("")});
}

}  // namespace vanoku::context
