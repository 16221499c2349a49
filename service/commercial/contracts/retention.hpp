#pragma once
// Retention terms: on a contract, and the defaults a new contract starts from (the organisation's,
// overridden per project). Percentages and money are hundredths (cents); a bank guarantee withholds
// nothing.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::contracts {

struct Retention {
  std::optional<std::string> basis, variation_basis;
  std::optional<std::int64_t> max_value, initial_rate, variation_max_value, variation_initial_rate, min_approval,
      initial_release;
};

// The eight retention fields of a form, checked ("Initial retention rate must be between 0 and 100"...).
// Choosing a bank guarantee clears the matching rate and max value.
Retention checked_retention(kit::Form& form);
// The fields as the client reads them: decimal text or null.
boost::json::object retention_json(const Retention& r);
// A row's retention columns (retention_basis, retention_max_value, ...).
Retention retention_of(const db::Row& row);
// The defaults a new contract of the project starts from: the project's override, else the
// organisation's; none when neither exists.
std::optional<Retention> retention_defaults(db::Connection& db, const std::string& organisation_id, const std::string& project_id);

void register_retention_routes(App& app);

}  // namespace vanoku::contracts
