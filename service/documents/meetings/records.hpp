#pragma once
// Meeting records as JSON, meeting types with their agenda templates, the project's people, and
// action items, shared by the meeting, agenda and type endpoints.
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "directory/people.hpp"
#include "db/database.hpp"
#include "documents/meetings/sql.hpp"
#include "kit/rows.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::meetings {

boost::json::object meeting_json(const db::Row& row);
// The same members written as text, for the register.
kit::RowWriter meeting_writer();
// "{prefix}-{number}", with `fallback` where the type has no prefix.
std::string display_number(const db::Row& meeting, const std::string& fallback);
// The number of the latest meeting of the type in the project (0 when there is none).
std::int64_t latest_number(db::Connection& db, const std::string& project_id, const std::string& type_id);
// The date one step of the frequency after `date` (YYYY-MM-DD).
std::string next_occurrence(const std::string& date, const std::string& frequency);

boost::json::object type_json(const db::Row& type);
boost::json::object template_json(const db::Row& type);  // {name, sections} or null members
struct TemplateSection {
  std::string id, name;
  std::optional<std::string> parent_id;
  std::string sort_order;
};
std::vector<TemplateSection> template_sections(const db::Row& type);
// The types a project may use: its own, and its host organisation's that are switched on.
db::Rows available_types(db::Connection& db, const permissions::ProjectAccess& access);
std::optional<db::Row> find_available_type(db::Connection& db, const permissions::ProjectAccess& access,
                                           const std::string& type_id);

// The project's people and their names come from the directory.
using directory::person_name;
using directory::project_people;

struct ItemFields {
  std::optional<std::string> section_id;
  std::string description;
  std::optional<std::string> responsibility, responsibility_user_id, due_date, priority;
  std::string status = "open";
};
// An item as sent (every field on creation; only those present otherwise).
ItemFields checked_item(const boost::json::object& body, bool creating);
inline constexpr std::size_t kMaxItemDescription = 5000;
void insert_item(db::Connection& tx, const std::string& meeting_id, const std::optional<std::string>& section_id,
                 const ItemFields& item, const std::string& sort_order, const std::optional<std::string>& source_item_id,
                 const std::optional<std::string>& id, const std::optional<std::int64_t>& origin_meeting_number);
boost::json::object item_fields_json(const db::Row& item);
// The item with its comments and attachments.
boost::json::object item_json(db::Connection& db, const db::Row& item);

boost::json::object attachment_json(const db::Row& attachment);

}  // namespace vanoku::meetings
