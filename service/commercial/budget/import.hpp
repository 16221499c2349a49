#pragma once
// The bulk upload of budget codes from the budget template (CSV with the header
// "Budget Code,Description,Quantity,Unit,Rate"): every row is checked first, each fault named by
// its row number, and nothing is written unless the whole file is sound.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commercial/budget/model.hpp"

namespace vanoku::budget {

// CSV text as rows of cells: commas inside double quotes kept, "" for a quote, CR LF or LF line ends,
// a leading byte-order mark dropped.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

struct ImportRow {
  std::size_t row_number = 0;  // in the sheet, the header being row 1
  std::string budget_code, description;
  std::optional<std::string> unit;
  ResolvedCode code;
  std::int64_t quantity_e4 = 0, rate_e4 = 0, total_cents = 0;
};

struct ImportPlan {
  std::vector<ImportRow> rows;
  std::vector<std::string> errors;
};

// The rows of the sheet checked against the project's switched-on cost codes and types.
ImportPlan check_import(const std::vector<std::vector<std::string>>& table, const Catalogue& catalogue);

}  // namespace vanoku::budget
