#pragma once
// The budget's roll-up: each row's totals read from their sources (original line items, transfers,
// head contract variations, contracts, progress claims, pending variations, direct costs and
// forecast items), one query per source for the whole project, and the rows written as the budget
// screen reads them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/json_writer.hpp"
#include "kit/rows.hpp"

namespace vanoku::budget {

// One row's totals in cents. The forecast to complete follows the revised budget less what is
// committed while the row's forecast is automatic, else it is the sum of its forecast items.
struct Totals {
  std::int64_t original = 0, modifications = 0, approved_hcvs = 0, committed = 0, actual = 0, pending = 0, direct = 0,
               forecast_items = 0;
  bool forecast_auto = true;
  std::int64_t revised() const { return original + modifications + approved_hcvs; }
  std::int64_t forecast() const { return forecast_auto ? revised() - committed : forecast_items; }
  std::int64_t forecast_final() const { return committed + forecast() + direct; }
  std::int64_t gain_loss() const { return revised() - forecast_final(); }
};

// An entry of a row's breakdown: what one contract (or claim, or variation) adds to the code.
struct BreakdownEntry {
  std::string id, contract_id, contract_title, description, status;
  std::optional<std::string> date;
  std::int64_t cents = 0;
};

// Every source's amounts of a project, by budget code.
struct Rollup {
  std::map<std::string, Totals, std::less<>> by_code;
  std::map<std::string, std::vector<BreakdownEntry>, std::less<>> committed;
  // The totals of the row with this code and forecast setting.
  Totals of(const std::string& code, bool forecast_auto) const;
};
Rollup read_rollup(db::Connection& db, const std::string& project_id);

// Recomputes and stores the totals of the given rows of the project.
void store_totals(db::Connection& tx, const std::string& project_id, const std::set<std::string>& budget_ids);

// Writes the budget rows of the project (or, with `only`, those rows) as the budget screen reads them.
class RowsWriter {
 public:
  RowsWriter(db::Connection& db, const std::string& project_id);
  void write_all(http::JsonWriter& out);
  // The rows with these ids as JSON values.
  boost::json::array rows(const std::set<std::string>& ids);
  const Rollup& rollup() const { return rollup_; }

 private:
  struct Item {
    std::string id, description;
    std::optional<std::string> unit, contract_id;
    std::int64_t quantity = 0, rate = 0, total = 0;
  };
  struct Move {
    std::int64_t cents;
    std::string date, from, to;
    std::optional<std::string> note, reference;
  };
  void write_row(http::JsonWriter& out, const db::Row& row);

  db::Connection& db_;
  std::string project_id_;
  Rollup rollup_;
  std::map<std::string, std::vector<Item>> originals_, forecasts_;
  std::map<std::string, std::vector<Move>> moves_;
  std::map<std::string, std::string> notes_;
  kit::RowWriter base_;
};

// One snapshot's rows, written like the current ones (without line items or histories).
void write_snapshot_rows(http::JsonWriter& out, db::Connection& db, const std::string& snapshot_id);

}  // namespace vanoku::budget
