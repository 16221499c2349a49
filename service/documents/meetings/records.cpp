// Meeting records shared by the meeting, agenda and type endpoints.
#include "documents/meetings/records.hpp"

#include <chrono>
#include <cstdio>

#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "http/message.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::meetings {

namespace json = boost::json;
using context::nullable;

namespace {
// Pairs each JSON member name with the row column it is read from, and meeting_json and
// meeting_writer both use it. Its type_name and type_prefix columns exist only because
// kMeetingInProject, kProjectMeetings, kMeetingById and kSearch select them under those aliases
// from the joined meeting_types row.
const kit::RowShape kMeetingShape{{"id", "id"},
                                  {"meetingNumber", "meeting_number", kit::integer},
                                  {"meetingTypeId", "meeting_type_id"},
                                  {"typeName", "type_name"},
                                  {"typePrefix", "type_prefix", kit::nullable},
                                  {"title", "title"},
                                  {"meetingDate", "meeting_date"},
                                  {"startTime", "start_time", kit::nullable},
                                  {"endTime", "end_time", kit::nullable},
                                  {"location", "location", kit::nullable},
                                  {"overview", "overview", kit::nullable},
                                  {"isRecurring", "is_recurring", kit::boolean},
                                  {"recurrenceFrequency", "recurrence_frequency", kit::nullable},
                                  {"status", "status"},
                                  {"authorName", "author_name"},
                                  {"issuedAt", "issued_at", kit::nullable},
                                  {"previousMeetingId", "previous_meeting_id", kit::nullable},
                                  {"createdAt", "created_at"}};
// Leaves out template_name and template_sections. type_json adds hasTemplate itself, and
// template_json reads the template columns separately.
const kit::RowShape kTypeShape{{"id", "id"},
                               {"name", "name"},
                               {"description", "description", kit::nullable},
                               {"prefix", "prefix", kit::nullable},
                               {"organisationId", "organisation_id"},
                               {"projectId", "project_id", kit::nullable}};
// Lists neither meeting_id nor created_at, although kMeetingItems selects both.
// originMeetingNumber may be null, so it uses nullable_integer rather than integer.
const kit::RowShape kItemShape{{"id", "id"},
                               {"sectionId", "section_id", kit::nullable},
                               {"description", "description"},
                               {"responsibility", "responsibility", kit::nullable},
                               {"responsibilityUserId", "responsibility_user_id", kit::nullable},
                               {"dueDate", "due_date", kit::nullable},
                               {"priority", "priority", kit::nullable},
                               {"status", "status"},
                               {"sortOrder", "sort_order"},
                               {"sourceItemId", "source_item_id", kit::nullable},
                               {"previousDescription", "previous_description", kit::nullable},
                               {"originMeetingNumber", "origin_meeting_number", kit::nullable_integer}};
// Lists neither item_id nor comment_id. item_json reads comment_id and kind from the raw rows to
// decide where each attachment belongs.
const kit::RowShape kAttachmentShape{{"id", "id"},
                                     {"kind", "kind"},
                                     {"referenceType", "reference_type"},
                                     {"referenceId", "reference_id", kit::nullable},
                                     {"fileKey", "file_key", kit::nullable},
                                     {"fileName", "file_name"},
                                     {"fileSize", "file_size", kit::nullable_integer},
                                     {"contentType", "content_type", kit::nullable},
                                     {"sortOrder", "sort_order", kit::integer},
                                     {"carryForward", "carry_forward", kit::boolean},
                                     {"createdAt", "created_at"}};
}  // namespace

json::object meeting_json(const db::Row& r) { return kit::to_json(r, kMeetingShape); }

kit::RowWriter meeting_writer() { return kit::RowWriter(kMeetingShape); }

// The prefix is read with value_or(""), so a null prefix and an empty prefix both fall back.
// Prefix "BM" with number 12 gives "BM-12"; no prefix with fallback "MTG" gives "MTG-12".
std::string display_number(const db::Row& meeting, const std::string& fallback) {
  auto prefix = meeting.optional_text("type_prefix").value_or("");
  return (prefix.empty() ? fallback : prefix) + "-" + std::to_string(meeting.integer("meeting_number"));
}

std::int64_t latest_number(db::Connection& db, const std::string& project_id, const std::string& type_id) {
  // The query result is dereferenced without a check because kLatestNumber is an aggregate with
  // COALESCE, so it yields exactly one row with 0 when the type has no meetings.
  return db.query_one(sql::kLatestNumber, {project_id, type_id})->integer("n");
}

// "monthly" moves one calendar month and clamps to the month's end. "daily" adds 1 day,
// "fortnightly" adds 14, and any other frequency, "weekly" included, adds 7.
std::string next_occurrence(const std::string& date, const std::string& frequency) {
  using namespace std::chrono;
  int y = 0;
  unsigned m = 0, d = 0;
  // Text that does not begin with three numbers in the YYYY-MM-DD layout is returned unchanged
  // instead of raising an error.
  if (std::sscanf(date.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return date;
  year_month_day ymd{year{y} / month{m} / day{d}};
  if (frequency == "monthly") {
    ymd = ymd + months{1};
    if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;  // 31 January -> 28 or 29 February
  } else {
    int step = frequency == "daily" ? 1 : frequency == "fortnightly" ? 14 : 7;
    // Going through sys_days lets the day count roll over month and year ends, e.g. 2024-12-28
    // weekly gives 2025-01-04.
    ymd = year_month_day{sys_days{ymd} + days{step}};
  }
  // Sixteen bytes hold the ten characters of YYYY-MM-DD plus the terminator; %04d zero-pads years
  // below 1000.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

// Reads the JSON array kept in the type's template_sections column. A null column, unparsable text
// or a non-array value yields an empty vector, and entries that are not objects are skipped.
std::vector<TemplateSection> template_sections(const db::Row& type) {
  std::vector<TemplateSection> out;
  auto text = type.optional_text("template_sections");
  if (!text) return out;
  json::error_code ec;
  auto v = json::parse(*text, ec);
  if (ec || !v.is_array()) return out;
  // Stored as checked when the template was saved: every member is text.
  for (const auto& s : v.as_array()) {
    if (!s.is_object()) continue;
    kit::Form stored(s.as_object());
    // A missing id, name or sortOrder becomes an empty string, while a missing parentId stays
    // unset so it is emitted as null.
    out.push_back({stored.text("id", {}).value_or(""), stored.text("name", {}).value_or(""),
                   stored.text("parentId", {}), stored.text("sortOrder", {}).value_or("")});
  }
  return out;
}

json::object template_json(const db::Row& t) {
  json::array sections;
  for (const auto& s : template_sections(t))
    sections.push_back({{"id", s.id}, {"name", s.name}, {"parentId", nullable(s.parent_id)}, {"sortOrder", s.sort_order}});
  // Sections are built before this check, but a null column already makes template_sections return
  // nothing, so the early return discards no data.
  if (t.is_null("template_sections")) return {{"name", nullptr}, {"sections", json::array{}}, {"exists", false}};
  // When template_name is null, the type's own name serves as the template's name.
  return {{"name", t.optional_text("template_name").value_or(t.text("name"))}, {"sections", std::move(sections)}, {"exists", true}};
}

json::object type_json(const db::Row& t) {
  auto o = kit::to_json(t, kTypeShape);
  // Reflects only whether the column is null, so a stored but empty or unparsable template still
  // reports true.
  o["hasTemplate"] = !t.is_null("template_sections");
  return o;
}

db::Rows available_types(db::Connection& db, const permissions::ProjectAccess& access) {
  return db.query(sql::kAvailableTypes, {access.project_id, access.host_organisation_id});
}

// Scans the same list available_types returns. A type of another project, or an organisation type
// switched off for this project, therefore yields nullopt, just as an unknown id does.
std::optional<db::Row> find_available_type(db::Connection& db, const permissions::ProjectAccess& access,
                                           const std::string& type_id) {
  for (auto& t : available_types(db, access))
    if (t.text("id") == type_id) return t;
  return std::nullopt;
}

ItemFields checked_item(const json::object& body, bool creating) {
  kit::Form form(body);
  ItemFields f;
  // The section id is read on every call; on edits, fields absent from the body are left at their
  // ItemFields defaults.
  f.section_id = form.id("sectionId", {.label = "Section"});
  // Description is required on creation. On edits it is checked only when sent, otherwise it stays
  // an empty string in the result.
  if (creating || form.has("description"))
    f.description = form.required_text("description", {.label = "Description", .max = kMaxItemDescription});
  f.responsibility = form.text("responsibility", {.label = "Responsibility", .max = 500});
  f.responsibility_user_id = form.id("responsibilityUserId", {.label = "Responsible person"});
  f.due_date = form.date("dueDate", {.label = "Due date"});
  f.priority = form.choice("priority", {.label = "Priority"}, {"low", "medium", "high", "critical"});
  // An absent status becomes "open" both on creation and on edits.
  f.status = form.choice("status", {.label = "Status"}, {"open", "on_hold", "ongoing", "closed"}).value_or("open");
  // The first fault names the whole reply, as the agenda panel shows it.
  try {
    form.done();
  } catch (http::ValidationError& e) {
    // The replacement error keeps every field error and uses the first message of the first entry
    // in e.errors as its own.
    throw http::ValidationError(e.errors, e.errors.begin()->second.front());
  }
  return f;
}

void insert_item(db::Connection& tx, const std::string& meeting_id, const std::optional<std::string>& section_id,
                 const ItemFields& f, const std::string& sort_order, const std::optional<std::string>& source_item_id,
                 const std::optional<std::string>& id, const std::optional<std::int64_t>& origin_meeting_number) {
  // The arguments follow kInsertItem's $1 to $13 order. The section comes from the section_id
  // parameter, not from f.section_id. value_or evaluates core::new_id() even when an id is
  // supplied.
  tx.exec(sql::kInsertItem,
          {id.value_or(core::new_id()), meeting_id, section_id, f.description, f.responsibility, f.responsibility_user_id,
           f.due_date, f.priority, f.status, sort_order, source_item_id, origin_meeting_number, core::now_text()});
}

json::object item_fields_json(const db::Row& i) { return kit::to_json(i, kItemShape); }

json::object attachment_json(const db::Row& a) { return kit::to_json(a, kAttachmentShape); }

// Issues two queries per item: its attachments, then its comments in creation order. Each comment
// is then matched against the full attachment list, so the work grows with comments times
// attachments.
json::object item_json(db::Connection& db, const db::Row& item) {
  auto o = item_fields_json(item);
  const auto& id = item.text("id");
  json::array comments, attachments;
  auto files = db.query(sql::kItemAttachments, {id});
  for (const auto& c : db.query(sql::kItemComments, {id})) {
    json::array comment_files;
    for (const auto& f : files)
      if (f.optional_text("comment_id") == c.text("id")) comment_files.push_back(attachment_json(f));
    comments.push_back({{"id", c.text("id")},
                        {"authorName", c.text("author_name")},
                        {"content", c.text("content")},
                        {"createdAt", c.text("created_at")},
                        {"attachments", std::move(comment_files)}});
  }
  for (const auto& f : files)
    if (f.text("kind") == "item") attachments.push_back(attachment_json(f));
  o["comments"] = std::move(comments);
  o["attachments"] = std::move(attachments);
  return o;
}

}  // namespace vanoku::meetings
