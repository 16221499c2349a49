// Meeting records shared by the meeting, agenda and type endpoints.
#include "documents/meetings/records.hpp"

#include <chrono>
#include <cstdio>
#include <set>

#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "http/message.hpp"

namespace vanoku::meetings {

namespace json = boost::json;
using context::nullable;
using context::opt_string;
using context::str;

json::object meeting_json(const db::Row& r) {
  return {{"id", r.text("id")},
          {"meetingNumber", r.integer("meeting_number")},
          {"meetingTypeId", r.text("meeting_type_id")},
          {"typeName", r.text("type_name")},
          {"typePrefix", nullable(r.optional_text("type_prefix"))},
          {"title", r.text("title")},
          {"meetingDate", r.text("meeting_date")},
          {"startTime", nullable(r.optional_text("start_time"))},
          {"endTime", nullable(r.optional_text("end_time"))},
          {"location", nullable(r.optional_text("location"))},
          {"overview", nullable(r.optional_text("overview"))},
          {"isRecurring", r.boolean("is_recurring")},
          {"recurrenceFrequency", nullable(r.optional_text("recurrence_frequency"))},
          {"status", r.text("status")},
          {"authorName", r.text("author_name")},
          {"issuedAt", nullable(r.optional_text("issued_at"))},
          {"previousMeetingId", nullable(r.optional_text("previous_meeting_id"))},
          {"createdAt", r.text("created_at")}};
}

std::string display_number(const db::Row& meeting, const std::string& fallback) {
  auto prefix = meeting.optional_text("type_prefix").value_or("");
  return (prefix.empty() ? fallback : prefix) + "-" + std::to_string(meeting.integer("meeting_number"));
}

std::string next_occurrence(const std::string& date, const std::string& frequency) {
  using namespace std::chrono;
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(date.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return date;
  year_month_day ymd{year{y} / month{m} / day{d}};
  if (frequency == "monthly") {
    ymd = ymd + months{1};
    if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;  // 31 January -> 28 or 29 February
  } else {
    int step = frequency == "daily" ? 1 : frequency == "fortnightly" ? 14 : 7;
    ymd = year_month_day{sys_days{ymd} + days{step}};
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

std::vector<TemplateSection> template_sections(const db::Row& type) {
  std::vector<TemplateSection> out;
  auto text = type.optional_text("template_sections");
  if (!text) return out;
  json::error_code ec;
  auto v = json::parse(*text, ec);
  if (ec || !v.is_array()) return out;
  for (const auto& s : v.as_array()) {
    if (!s.is_object()) continue;
    const auto& o = s.as_object();
    out.push_back({str(o, "id"), str(o, "name"), opt_string(o, "parentId"), str(o, "sortOrder")});
  }
  return out;
}

json::object template_json(const db::Row& t) {
  json::array sections;
  for (const auto& s : template_sections(t))
    sections.push_back({{"id", s.id}, {"name", s.name}, {"parentId", nullable(s.parent_id)}, {"sortOrder", s.sort_order}});
  if (t.is_null("template_sections")) return {{"name", nullptr}, {"sections", json::array{}}, {"exists", false}};
  return {{"name", t.optional_text("template_name").value_or(t.text("name"))}, {"sections", std::move(sections)}, {"exists", true}};
}

json::object type_json(const db::Row& t) {
  return {{"id", t.text("id")},
          {"name", t.text("name")},
          {"description", nullable(t.optional_text("description"))},
          {"prefix", nullable(t.optional_text("prefix"))},
          {"organisationId", t.text("organisation_id")},
          {"projectId", nullable(t.optional_text("project_id"))},
          {"hasTemplate", !t.is_null("template_sections")}};
}

db::Rows available_types(db::Connection& db, const permissions::ProjectAccess& access) {
  return db.query(
      "SELECT t.id, t.organisation_id, t.project_id, t.name, t.description, t.prefix, t.template_name, "
      "t.template_sections, t.created_at FROM meeting_types t "
      "LEFT JOIN meeting_type_activations a ON a.meeting_type_id = t.id AND a.project_id = $1 "
      "WHERE t.project_id = $1 OR (t.project_id IS NULL AND t.organisation_id = $2 AND COALESCE(a.is_active, 1) = 1) "
      "ORDER BY t.name",
      {access.project_id, access.host_organisation_id});
}

std::optional<db::Row> find_available_type(db::Connection& db, const permissions::ProjectAccess& access,
                                           const std::string& type_id) {
  for (auto& t : available_types(db, access))
    if (t.text("id") == type_id) return t;
  return std::nullopt;
}

ItemFields checked_item(const json::object& body, bool creating) {
  static const std::set<std::string> priorities{"low", "medium", "high", "critical"};
  static const std::set<std::string> statuses{"open", "on_hold", "ongoing", "closed"};
  ItemFields f;
  f.section_id = opt_string(body, "sectionId");
  f.description = str(body, "description");
  if ((creating || body.contains("description")) && f.description.empty())
    throw http::ValidationError({{"description", {"Description is required"}}}, "Description is required");
  f.responsibility = opt_string(body, "responsibility");
  f.responsibility_user_id = opt_string(body, "responsibilityUserId");
  f.due_date = opt_string(body, "dueDate");
  f.priority = opt_string(body, "priority");
  if (f.priority && !priorities.count(*f.priority))
    throw http::ValidationError({{"priority", {"Choose a priority"}}}, "Choose a priority");
  f.status = opt_string(body, "status").value_or("open");
  if (!statuses.count(f.status)) throw http::ValidationError({{"status", {"Choose a status"}}}, "Choose a status");
  return f;
}

void insert_item(db::Connection& tx, const std::string& meeting_id, const std::optional<std::string>& section_id,
                 const ItemFields& f, const std::string& sort_order, const std::optional<std::string>& source_item_id,
                 const std::optional<std::string>& id, const std::optional<std::int64_t>& origin_meeting_number) {
  tx.exec("INSERT INTO meeting_items (id, meeting_id, section_id, description, responsibility, responsibility_user_id, "
          "due_date, priority, status, sort_order, source_item_id, origin_meeting_number, created_at) "
          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
          {id.value_or(core::new_id()), meeting_id, section_id, f.description, f.responsibility, f.responsibility_user_id,
           f.due_date, f.priority, f.status, sort_order, source_item_id, origin_meeting_number, core::now_text()});
}

json::object item_fields_json(const db::Row& i) {
  return {{"id", i.text("id")},
          {"sectionId", nullable(i.optional_text("section_id"))},
          {"description", i.text("description")},
          {"responsibility", nullable(i.optional_text("responsibility"))},
          {"responsibilityUserId", nullable(i.optional_text("responsibility_user_id"))},
          {"dueDate", nullable(i.optional_text("due_date"))},
          {"priority", nullable(i.optional_text("priority"))},
          {"status", i.text("status")},
          {"sortOrder", i.text("sort_order")},
          {"sourceItemId", nullable(i.optional_text("source_item_id"))},
          {"previousDescription", nullable(i.optional_text("previous_description"))},
          {"originMeetingNumber", i.is_null("origin_meeting_number") ? json::value(nullptr)
                                                                     : json::value(i.integer("origin_meeting_number"))}};
}

json::object attachment_json(const db::Row& a) {
  return {{"id", a.text("id")},
          {"kind", a.text("kind")},
          {"referenceType", a.text("reference_type")},
          {"referenceId", nullable(a.optional_text("reference_id"))},
          {"fileKey", nullable(a.optional_text("file_key"))},
          {"fileName", a.text("file_name")},
          {"fileSize", a.is_null("file_size") ? json::value(nullptr) : json::value(a.integer("file_size"))},
          {"contentType", nullable(a.optional_text("content_type"))},
          {"sortOrder", a.integer("sort_order")},
          {"carryForward", a.boolean("carry_forward")},
          {"createdAt", a.text("created_at")}};
}

json::object item_json(db::Connection& db, const db::Row& item) {
  auto o = item_fields_json(item);
  const auto& id = item.text("id");
  json::array comments, attachments;
  auto files = db.query(std::string("SELECT ") + kAttachmentColumns +
                            " FROM meeting_attachments WHERE item_id = $1 ORDER BY sort_order, created_at",
                        {id});
  for (const auto& c : db.query("SELECT id, author_name, content, created_at FROM meeting_item_comments WHERE item_id = $1 "
                                "ORDER BY created_at, id",
                                {id})) {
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
