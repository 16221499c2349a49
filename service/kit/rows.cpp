#include "kit/rows.hpp"

#include <algorithm>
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

http::JsonWriter& RowWriter::write(http::JsonWriter& out, const db::Row& row) {
  if (columns_ != &row.columns()) {
    columns_ = &row.columns();
    index_.clear();
    for (const auto& m : shape_) {
      auto at = std::find(columns_->begin(), columns_->end(), m.column);
      if (at == columns_->end()) throw db::Error("no column named " + std::string(m.column));
      index_.push_back(static_cast<std::size_t>(at - columns_->begin()));
    }
  }
  for (std::size_t i = 0; i < shape_.size(); ++i) {
    const auto& m = shape_[i];
    const db::Value& v = row.at(index_[i]);
    out.key(m.member);
    bool null = v.is_null();
    switch (m.kind) {
      case nullable:
        if (null) {
          out.null();
          break;
        }
        [[fallthrough]];
      case text:
        if (const auto* s = v.if_text()) out.string(*s);
        else out.string(v.text());
        break;
      case nullable_integer:
        if (null) {
          out.null();
          break;
        }
        [[fallthrough]];
      case integer: out.integer(v.integer()); break;
      case boolean: out.boolean(v.integer() != 0); break;
      case nullable_money:
        if (null) {
          out.null();
          break;
        }
        [[fallthrough]];
      case money: out.string(money_text(v.integer())); break;
    }
  }
  return out;
}

}  // namespace vanoku::kit
