#pragma once
// A row of a query as a JSON object, described once as a table of members:
//
//   const kit::RowShape kGroupShape{
//       {"id", "id"},                                      // text
//       {"description", "description", kit::nullable},     // text or null
//       {"memberCount", "member_count", kit::integer},
//       {"isActive", "is_active", kit::boolean},
//       {"amount", "amount_cents", kit::money},            // integer cents -> "12.50"
//   };
//   auto o = kit::to_json(row, kGroupShape);
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::kit {

enum ColumnKind { text, nullable, integer, nullable_integer, boolean, money, nullable_money };

struct Member {
  const char* member;
  const char* column;
  ColumnKind kind = text;
};
using RowShape = std::vector<Member>;

boost::json::object to_json(const db::Row& row, const RowShape& shape);
// Integer cents as decimal text with two decimals ("-12.05").
std::string money_text(std::int64_t cents);

}  // namespace vanoku::kit
