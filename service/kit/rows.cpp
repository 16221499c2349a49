#include "kit/rows.hpp"

#include <cstdlib>

namespace vanoku::kit {

std::string money_text(std::int64_t cents) {
  bool negative = cents < 0;
  auto magnitude = negative ? -static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
  auto fraction = std::to_string(magnitude % 100);
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + (fraction.size() == 1 ? "0" : "") + fraction;
}

boost::json::object to_json(const db::Row& row, const RowShape& shape) {
  boost::json::object out;
  for (const auto& m : shape) {
    bool null = row.is_null(m.column);
    boost::json::value& v = out[m.member];
    switch (m.kind) {
      case text: v = row.text(m.column); break;
      case nullable: v = null ? boost::json::value(nullptr) : boost::json::value(row.text(m.column)); break;
      case integer: v = row.integer(m.column); break;
      case nullable_integer: v = null ? boost::json::value(nullptr) : boost::json::value(row.integer(m.column)); break;
      case boolean: v = row.boolean(m.column); break;
      case money: v = money_text(row.integer(m.column)); break;
      case nullable_money: v = null ? boost::json::value(nullptr) : boost::json::value(money_text(row.integer(m.column))); break;
    }
  }
  return out;
}

}  // namespace vanoku::kit
