#pragma once
// The organisation, project and user records as the layouts send them, and the project lists.
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::context {

inline constexpr const char* kOrganisationColumns =
    "o.id, o.name, o.description, o.logo_url, o.photo_url, o.business_number, o.country_code, o.discipline, "
    "o.mail_prefix, o.base_currency, o.address_street, o.address_city, o.address_state, o.address_postcode, "
    "o.address_country, o.tool_settings, o.created_at";
boost::json::object organisation_json(const db::Row& row);

inline constexpr const char* kProjectColumns =
    "p.id, p.organisation_id, p.name, p.description, p.project_code, p.project_value_cents, p.project_currency, "
    "p.project_start_date, p.project_end_date, p.project_time_zone, p.project_logo, p.project_photo, p.archived_at, "
    "p.location_tier_names, p.created_at";
boost::json::object project_json(const db::Row& row, const std::string& base_currency);

// The signed-in user's record of the layouts; null when the user no longer exists.
std::optional<boost::json::object> user_record(db::Connection& db, const std::string& user_id);

// The projects a user reaches, through every active membership or through one organisation:
// rows of project_id, project_name, project_logo, organisation_id, organisation_name.
db::Rows visible_projects(db::Connection& db, const std::string& user_id,
                          const std::optional<std::string>& organisation_id = std::nullopt);

// Money in cents as a number with two decimals.
boost::json::value money(const std::optional<std::int64_t>& cents);
// A decimal amount (number or text) to cents; nothing when it is not a non-negative amount.
std::optional<std::int64_t> cents_from(const boost::json::value& v);

bool valid_currency(const std::string& code);

}  // namespace vanoku::context
