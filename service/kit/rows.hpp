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
//
// A register of thousands of rows is written as JSON text instead, row by row as the query reads
// them, with the same members and values (see documents/meetings/meetings.cpp):
//
//   kit::RowWriter meeting(kMeetingShape);
//   db.each(sql, params, [&](const db::Row& r) { meeting.write(out.begin_object(), r).end_object(); });
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/json_writer.hpp"

namespace vanoku::kit {

enum ColumnKind { text, nullable, integer, nullable_integer, boolean, money, nullable_money };

struct Member {
  const char* member;
  const char* column;
  ColumnKind kind = text;
};
using RowShape = std::vector<Member>;

boost::json::object to_json(const db::Row& row, const RowShape& shape);

// Writes a shape's members into an open JSON object; the columns are looked up once per result
// (rows of one result share their column list), not once per value.
class RowWriter {
 public:
  explicit RowWriter(const RowShape& shape) : shape_(shape) {}
  http::JsonWriter& write(http::JsonWriter& out, const db::Row& row);

 private:
  const RowShape& shape_;
  const std::vector<std::string>* columns_ = nullptr;
  std::vector<std::size_t> index_;
};
// Integer cents as decimal text with two decimals ("-12.05").
std::string money_text(std::int64_t cents);

}  // namespace vanoku::kit
