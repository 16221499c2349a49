#pragma once
// Contract records as JSON, the exact decimals of schedules (quantities and rates to four places,
// money in cents) and the contract's events, shared by the contract, schedule and catalogue routes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::contracts {

// Decimal text ("12", "-0.125") or a JSON number as an integer scaled by 10^places; none when it
// is not a number or has more decimals than `places`. Text never goes through binary floating point;
// a JSON number with a fraction is read back to the decimal it was written as.
std::optional<std::int64_t> parse_scaled(std::string_view text, int places);
std::optional<std::int64_t> scaled_from_json(const boost::json::value& v, int places);
// A scaled integer as decimal text without trailing zeros ("12.5", "3", "-0.0625").
std::string scaled_text(std::int64_t value, int places);

inline constexpr int kQuantityPlaces = 4;  // quantities and rates
inline constexpr int kMoneyPlaces = 2;     // money and percentages
// quantity × rate (each to four places) in cents, halves rounded away from zero; none when the
// product does not fit.
std::optional<std::int64_t> line_total_cents(std::int64_t quantity_e4, std::int64_t rate_e4);

boost::json::object type_json(const db::Row& row);
boost::json::object status_json(const db::Row& row);
boost::json::object tax_rate_json(const db::Row& row);
// The contract with its type, status and contracted organisation (kContractInProject's columns).
boost::json::object contract_json(const db::Row& row);
// The register's row of a contract.
boost::json::object register_row_json(const db::Row& row);
boost::json::object schedule_item_json(const db::Row& row);
boost::json::object event_json(const db::Row& row);
boost::json::object compliance_type_json(const db::Row& row);
// A contact of a contract (kContacts) or a person who may become one (kOrganisationPeople).
boost::json::object contact_json(const db::Row& row);
boost::json::object person_json(const db::Row& row);
boost::json::object requirement_json(const db::Row& row);
// What a partner organisation may do on a contract (kPolicies).
boost::json::object policy_json(const db::Row& row);
// A file supplied against a compliance requirement (kComplianceDocuments).
boost::json::object compliance_document_json(const db::Row& row);

}  // namespace vanoku::contracts
