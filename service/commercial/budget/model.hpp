#pragma once
// What the budget's changes share: budget codes resolved against the project's switched-on cost
// codes and types, line items checked and written, events recorded.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::budget {

inline constexpr std::size_t kMaxBudgetCode = 120, kMaxDescription = 500, kMaxUnit = 50, kMaxNote = 2000,
                             kMaxReference = 100, kMaxLabel = 200, kMaxItems = 10000;

// The cost codes and cost types switched on in a project, by code.
struct Catalogue {
  struct Entry {
    std::string id, name;
  };
  std::map<std::string, Entry, std::less<>> cost_codes, cost_types;
};
Catalogue active_catalogue(db::Connection& db, const permissions::ProjectAccess& access);

// A budget code split at its last "-" into its cost code and cost type.
struct CodeParts {
  std::string cost_code, cost_type;
};
std::optional<CodeParts> split_code(std::string_view budget_code);

// The ids of a budget code's cost code and cost type when both are switched on in the project.
struct ResolvedCode {
  std::string cost_code_id, cost_type_id, cost_code_name, cost_type_name;
};
std::optional<ResolvedCode> resolve(const Catalogue& catalogue, std::string_view budget_code);

struct LineItem {
  std::string id, description;
  std::optional<std::string> unit, contract_id;
  std::int64_t quantity_e4 = 0, rate_e4 = 0, total_cents = 0;
};
// The items of `list` (faults added to `form` as "items.<n>.<member>"); `contracts` are the project's
// contract ids an original line may name (none for forecast items).
std::vector<LineItem> checked_items(kit::Form& form, const boost::json::array& list, const std::vector<std::string>* contracts);
// Replaces the row's lines of the type ('original' or 'forecast'); returns their total in cents.
std::int64_t write_items(db::Connection& tx, const std::string& budget_id, const std::string& line_type,
                         const std::vector<LineItem>& items, const std::string& user_id);
std::int64_t items_total(const std::vector<LineItem>& items);

void add_event(db::Connection& tx, const std::optional<std::string>& budget_id, const std::string& project_id,
               const std::string& type, const boost::json::object& payload, const std::string& user_id);

}  // namespace vanoku::budget
