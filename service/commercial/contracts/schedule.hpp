#pragma once
// A contract's schedule of values as sent (every row checked, the tree verified, each line's total
// computed in cents) and written whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "kit/validate.hpp"

namespace vanoku::contracts {

struct ScheduleRow {
  std::string id, type, item_number, description;
  std::optional<std::string> parent_id, budget_code, unit_of_measure, tax_rate_id;
  std::optional<std::int64_t> quantity_e4, rate_e4, total_cents;
  std::int64_t level = 0;
  double order = 0;
};

// The most rows a schedule holds.
inline constexpr std::size_t kMaxScheduleRows = 10000;

// The rows of `list` (faults added to `form` as "<key>.<row>.<member>"): sections carry no
// quantity, rate, unit, total, budget code or tax rate; an item's total is quantity × rate when both
// are given and none otherwise; parents are sections of the list; levels follow the tree.
// `tax_rates` are the ids the project may use.
std::vector<ScheduleRow> checked_schedule(kit::Form& form, std::string_view key, const boost::json::array& list,
                                          const std::vector<std::string>& tax_rates);
// The sum of the items' totals in cents.
std::int64_t schedule_total(const std::vector<ScheduleRow>& rows);
// Replaces the contract's schedule by `rows` (keeping when each surviving row was first made) and
// stores the contract's total; returns the total.
std::int64_t write_schedule(db::Connection& tx, const std::string& contract_id, const std::string& user_id,
                            const std::vector<ScheduleRow>& rows);
// The active tax rates of the project, by id.
std::vector<std::string> project_tax_rate_ids(db::Connection& db, const std::string& project_id, const std::string& organisation_id);

}  // namespace vanoku::contracts
