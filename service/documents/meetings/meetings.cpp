// Meetings: the register, the create and edit forms, issuing minutes, follow-up meetings, deletion,
// calendar files, the project's action items and the meetings category of global search.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "context/preferences.hpp"
#include "core/random.hpp"
#include "directory/groups.hpp"
#include "documents/meetings/calendar.hpp"
#include "documents/meetings/records.hpp"
#include "documents/meetings/routes.hpp"

namespace vanoku::meetings {

namespace json = boost::json;
using context::nullable;
using context::opt_string;
using context::str;

namespace {

constexpr std::size_t kMaxTitle = 500, kMaxLocation = 500, kMaxOverview = 5000;
const std::set<std::string> kFrequencies{"daily", "weekly", "fortnightly", "monthly"};
const std::set<std::string> kAttendance{"present", "absent", "distribution"};

bool real_date(const std::string& s) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || std::sscanf(s.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
    return false;
  return std::chrono::year_month_day{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}.ok();
}

bool clock_time(const std::string& s) {
  unsigned h = 0, m = 0;
  return s.size() == 5 && s[2] == ':' && std::sscanf(s.c_str(), "%2u:%2u", &h, &m) == 2 && h < 24 && m < 60;
}

// The meeting form as sent, checked.
struct Form {
  std::string type_id, title, date;
  std::optional<std::string> start_time, end_time, location, overview, frequency;
  bool recurring = false;
};

Form checked_form(const json::object& body) {
  Form f;
  http::ValidationError::Errors errors;
  f.type_id = str(body, "meetingTypeId");
  f.title = str(body, "title");
  f.date = str(body, "meetingDate");
  if (f.type_id.empty()) errors["meetingTypeId"].push_back("Meeting type is required.");
  if (f.title.empty()) errors["title"].push_back("Title is required.");
  if (f.title.size() > kMaxTitle) errors["title"].push_back("Title must be at most 500 characters.");
  if (f.date.empty()) errors["meetingDate"].push_back("Meeting date is required.");
  else if (!real_date(f.date)) errors["meetingDate"].push_back("Please select a valid date.");
  f.start_time = opt_string(body, "startTime");
  f.end_time = opt_string(body, "endTime");
  if (f.start_time && !clock_time(*f.start_time)) errors["startTime"].push_back("Please enter a valid time.");
  if (f.end_time && !clock_time(*f.end_time)) errors["endTime"].push_back("Please enter a valid time.");
  f.location = opt_string(body, "location");
  if (f.location && f.location->size() > kMaxLocation) errors["location"].push_back("Location must be at most 500 characters.");
  f.overview = opt_string(body, "overview");
  if (f.overview && f.overview->size() > kMaxOverview) errors["overview"].push_back("Overview must be at most 5000 characters.");
  auto rec = body.if_contains("isRecurring");
  f.recurring = rec && rec->is_bool() && rec->as_bool();
  if (f.recurring) {
    f.frequency = opt_string(body, "recurrenceFrequency").value_or("weekly");
    if (!kFrequencies.count(*f.frequency)) errors["recurrenceFrequency"].push_back("Choose a frequency.");
  }
  if (!errors.empty()) throw http::ValidationError(errors, "Please fill in all required fields.");
  return f;
}

struct Attendee {
  std::string org_user_id, status;
};

// The attendees sent with the form, each a person of the project.
std::vector<Attendee> checked_attendees(db::Connection& db, const std::string& project_id, const json::object& body) {
  std::vector<Attendee> out;
  auto list = body.if_contains("attendees");
  if (!list || !list->is_array()) return out;
  std::set<std::string> people;
  for (const auto& p : project_people(db, project_id)) people.insert(p.text("org_user_id"));
  std::set<std::string> seen;
  for (const auto& v : list->as_array()) {
    if (!v.is_object()) continue;
    auto id = str(v.as_object(), "orgUserId");
    auto status = str(v.as_object(), "attendanceStatus");
    if (status.empty()) status = "distribution";
    if (!people.count(id)) throw http::ValidationError({{"attendees", {"An attendee is not a person of this project."}}});
    if (!kAttendance.count(status)) throw http::ValidationError({{"attendees", {"Unknown attendance status."}}});
    if (seen.insert(id).second) out.push_back({id, status});
  }
  return out;
}

void write_attendees(db::Connection& tx, const std::string& meeting_id, const std::vector<Attendee>& attendees) {
  tx.exec("DELETE FROM meeting_attendees WHERE meeting_id = $1", {meeting_id});
  for (const auto& a : attendees)
    tx.exec("INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) VALUES ($1, $2, $3)",
            {meeting_id, a.org_user_id, a.status});
}

// The next number of the type in the project: the counter row is raised inside the caller's
// transaction, so concurrent creations queue on it and never share or skip a number.
// The first meeting of a type starts the counter; when two start it at once, one insert waits for
// the other and then leaves the row alone.
std::int64_t next_number(db::Connection& tx, const std::string& project_id, const std::string& type_id) {
  tx.exec("INSERT INTO meeting_counters (project_id, meeting_type_id, last_number) "
          "SELECT $1, $2, COALESCE(MAX(meeting_number), 0) FROM meetings WHERE project_id = $1 AND meeting_type_id = $2 "
          "ON CONFLICT (project_id, meeting_type_id) DO NOTHING",
          {project_id, type_id});
  auto row = tx.query_one(
      "UPDATE meeting_counters SET last_number = last_number + 1 WHERE project_id = $1 AND meeting_type_id = $2 "
      "RETURNING last_number",
      {project_id, type_id});
  return row->integer("last_number");
}

// The number of the latest meeting of the type in the project (0 when there is none).
std::int64_t latest_number(db::Connection& db, const std::string& project_id, const std::string& type_id) {
  auto row = db.query_one(
      "SELECT COALESCE(MAX(meeting_number), 0) AS n FROM meetings WHERE project_id = $1 AND meeting_type_id = $2",
      {project_id, type_id});
  return row->integer("n");
}

// The agenda of a new meeting: its type's template sections, with new identifiers. Returns the
// template's section ids mapped to the new ones.
std::map<std::string, std::string> copy_template(db::Connection& tx, const std::string& meeting_id, const db::Row& type) {
  std::map<std::string, std::string> ids;
  auto sections = template_sections(type);
  for (const auto& s : sections) ids[s.id] = core::new_id();
  for (const auto& s : sections) {
    std::optional<std::string> parent;
    if (s.parent_id && ids.count(*s.parent_id)) parent = ids[*s.parent_id];
    tx.exec("INSERT INTO meeting_sections (id, meeting_id, name, parent_id, sort_order) VALUES ($1, $2, $3, $4, $5)",
            {ids[s.id], meeting_id, s.name, parent, s.sort_order});
  }
  return ids;
}

std::string author_name(db::Connection& db, const std::string& user_id) {
  auto r = db.query_one(std::string("SELECT ") + context::kUserColumns + " FROM users u WHERE u.id = $1", {user_id});
  return r ? context::display_name(*r) : std::string();
}

json::array attendees_json(db::Connection& db, const std::string& meeting_id, const std::string& project_id) {
  std::map<std::string, db::Row> people;
  for (auto& p : project_people(db, project_id)) people.emplace(p.text("org_user_id"), p);
  json::array out;
  for (const auto& a : db.query("SELECT org_user_id, attendance_status FROM meeting_attendees WHERE meeting_id = $1 "
                                "ORDER BY org_user_id",
                                {meeting_id})) {
    auto it = people.find(a.text("org_user_id"));
    json::object o{{"orgUserId", a.text("org_user_id")}, {"attendanceStatus", a.text("attendance_status")}};
    if (it != people.end()) {
      o["name"] = person_name(it->second);
      o["userId"] = it->second.text("user_id");
      o["organisationName"] = it->second.text("organisation_name");
      o["jobTitle"] = nullable(it->second.optional_text("job_title"));
    } else {
      o["name"] = "Unknown";
    }
    out.push_back(std::move(o));
  }
  return out;
}

json::object people_json(db::Connection& db, const std::string& project_id) {
  json::array opted_out;
  for (const auto& id : context::users_opted_out(db, project_id, "meetings", {"minutesIssued", "scheduled", "actionItemAssigned"}))
    opted_out.push_back(json::string(id));
  return {{"usersByOrg", directory::people_by_organisation(db, project_id)},
          {"distributionGroups", directory::distribution_groups(db, project_id)},
          {"optedOutUserIds", std::move(opted_out)}};
}

json::array types_json(db::Connection& db, const permissions::ProjectAccess& access) {
  json::array out;
  for (const auto& t : available_types(db, access)) out.push_back(type_json(t));
  return out;
}

json::object page_data(App& app, const Loaded& m) {
  auto db = app.db->acquire();
  const auto& id = m.meeting.text("id");
  json::array sections, items, attachments;
  for (const auto& s : db->query("SELECT id, name, parent_id, sort_order FROM meeting_sections WHERE meeting_id = $1",
                                 {id}))
    sections.push_back({{"id", s.text("id")}, {"name", s.text("name")}, {"parentId", nullable(s.optional_text("parent_id"))},
                        {"sortOrder", s.text("sort_order")}});
  for (const auto& i : db->query(std::string("SELECT ") + kItemColumns + " FROM meeting_items WHERE meeting_id = $1", {id}))
    items.push_back(item_json(*db, i));
  for (const auto& a : db->query(std::string("SELECT ") + kAttachmentColumns +
                                     " FROM meeting_attachments WHERE meeting_id = $1 AND kind IN ('meeting', 'attendance', 'photo') "
                                     "ORDER BY sort_order, created_at",
                                 {id}))
    attachments.push_back(attachment_json(a));
  auto project = db->query_one("SELECT name FROM projects WHERE id = $1", {m.access.project_id});
  bool awaiting = m.meeting.text("status") == "awaiting_minutes";
  json::object out{{"meeting", meeting_json(m.meeting)},
                   {"attendees", attendees_json(*db, id, m.access.project_id)},
                   {"sections", std::move(sections)},
                   {"items", std::move(items)},
                   {"attachments", std::move(attachments)},
                   {"canEdit", awaiting && !m.access.archived && m.access.can("can_edit_meetings")},
                   {"canManageActions", awaiting && !m.access.archived && may_change_agenda(m.access)},
                   {"canCreate", !m.access.archived && m.access.can("can_create_meetings")},
                   {"canDelete", !m.access.archived && m.access.can("can_delete_meetings")},
                   {"isMostRecent", latest_number(*db, m.access.project_id, m.meeting.text("meeting_type_id")) ==
                                        m.meeting.integer("meeting_number")},
                   {"project", {{"id", m.access.project_id}, {"name", project ? project->text("name") : ""}}},
                   {"projectAddress", nullptr},
                   {"meetingTypes", types_json(*db, m.access)}};
  for (auto& [k, v] : people_json(*db, m.access.project_id)) out[k] = v;
  return out;
}

// Creates a meeting in a transaction and returns its id.
std::string insert_meeting(db::Connection& tx, const permissions::ProjectAccess& access, const std::string& user_id,
                           const std::string& author, const Form& f, const db::Row& type,
                           const std::optional<std::string>& previous_id, std::int64_t& number) {
  number = next_number(tx, access.project_id, f.type_id);
  auto id = core::new_id();
  tx.exec("INSERT INTO meetings (id, organisation_id, project_id, meeting_type_id, meeting_number, title, meeting_date, "
          "start_time, end_time, location, overview, is_recurring, recurrence_frequency, status, author_id, author_name, "
          "previous_meeting_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
          "'awaiting_minutes', $14, $15, $16, $17)",
          {id, access.host_organisation_id, access.project_id, type.text("id"), number, f.title, f.date, f.start_time,
           f.end_time, f.location, f.overview, f.recurring, f.frequency, user_id, author, previous_id, core::now_text()});
  return id;
}

http::Response create_meeting(App& app, http::Request& req) {
  auto access = permissions::require_project_permission(app, req, req.param("organisationId"), req.param("projectId"),
                                                        "can_create_meetings");
  permissions::require_not_archived(access);
  const auto& user = req.require_user();
  auto body = req.json();
  auto form = checked_form(body);
  std::string id;
  app.db->transaction([&](db::Connection& tx) {
    auto type = find_available_type(tx, access, form.type_id);
    if (!type) throw http::ValidationError({{"meetingTypeId", {"Meeting type is required."}}}, "Please fill in all required fields.");
    auto attendees = checked_attendees(tx, access.project_id, body);
    std::int64_t number = 0;
    id = insert_meeting(tx, access, user.id, author_name(tx, user.id), form, *type, std::nullopt, number);
    write_attendees(tx, id, attendees);
    auto sections = copy_template(tx, id, *type);
    // Items added on the create page refer to the template's sections.
    if (auto list = body.if_contains("items"); list && list->is_array()) {
      std::map<std::string, int> counts;
      for (const auto& v : list->as_array()) {
        if (!v.is_object()) continue;
        auto item = checked_item(v.as_object(), true);
        auto it = sections.find(item.section_id.value_or(""));
        std::optional<std::string> section = it == sections.end() ? std::nullopt : std::optional(it->second);
        int position = ++counts[section.value_or("")];
        insert_item(tx, id, section, item, std::to_string(position), std::nullopt, std::nullopt, std::nullopt);
      }
    }
  });
  auto base = "/" + req.param("organisationId") + "/" + req.param("projectId") + "/meetings/";
  return http::ok({{"data", {{"id", id}}}, {"redirectTo", base + id}});
}

http::Response update_meeting(App& app, http::Request& req) {
  auto m = load_meeting(app, req, "can_view_meetings");
  auto body = req.json();
  const auto& id = m.meeting.text("id");
  if (str(body, "status") == "minutes" && !body.contains("title")) {
    require_editable(m);
    app.db->exec("UPDATE meetings SET status = 'minutes', issued_at = $1 WHERE id = $2 AND status = 'awaiting_minutes'",
                 {core::now_text(), id});
    return http::ok();
  }
  require_editable(m);
  auto form = checked_form(body);
  app.db->transaction([&](db::Connection& tx) {
    if (form.type_id != m.meeting.text("meeting_type_id"))
      throw http::ValidationError({{"meetingTypeId", {"The type of a meeting cannot be changed."}}}, "Please fill in all required fields.");
    auto attendees = checked_attendees(tx, m.access.project_id, body);
    tx.exec("UPDATE meetings SET title = $1, meeting_date = $2, start_time = $3, end_time = $4, location = $5, "
            "overview = $6, is_recurring = $7, recurrence_frequency = $8 WHERE id = $9",
            {form.title, form.date, form.start_time, form.end_time, form.location, form.overview, form.recurring,
             form.frequency, id});
    if (body.contains("attendees")) write_attendees(tx, id, attendees);
  });
  return http::ok();
}

http::Response delete_meeting(App& app, http::Request& req) {
  auto m = load_meeting(app, req, "can_delete_meetings");
  permissions::require_not_archived(m.access);
  const auto& id = m.meeting.text("id");
  app.db->transaction([&](db::Connection& tx) {
    // Later meetings of the series build on this one's business, so only the latest one goes.
    if (latest_number(tx, m.access.project_id, m.meeting.text("meeting_type_id")) != m.meeting.integer("meeting_number"))
      throw http::HttpError(409, "Only the most recent meeting of a series can be deleted. Delete the later meetings first.");
    // A meeting that an earlier one's follow-up points at keeps the chain: the next one points back further.
    tx.exec("UPDATE meetings SET previous_meeting_id = $1 WHERE previous_meeting_id = $2",
            {m.meeting.optional_text("previous_meeting_id"), id});
    tx.exec("DELETE FROM meeting_item_comments WHERE item_id IN (SELECT id FROM meeting_items WHERE meeting_id = $1)", {id});
    tx.exec("DELETE FROM meeting_items WHERE meeting_id = $1", {id});
    tx.exec("DELETE FROM meetings WHERE id = $1", {id});
  });
  return http::ok({{"message", "Meeting deleted successfully"}});
}

// The next meeting of the same type: same details and attendees, the agenda's sections, every item
// not closed (keeping the number of the meeting where it was raised) and the attachments marked to
// carry forward.
http::Response follow_up(App& app, http::Request& req) {
  auto m = load_meeting(app, req, "can_create_meetings");
  permissions::require_not_archived(m.access);
  const auto& user = req.require_user();
  const auto& old_id = m.meeting.text("id");
  std::string id;
  app.db->transaction([&](db::Connection& tx) {
    auto type = tx.query_one(std::string("SELECT ") + kTypeColumns + " FROM meeting_types WHERE id = $1",
                             {m.meeting.text("meeting_type_id")});
    Form f{.type_id = m.meeting.text("meeting_type_id"),
           .title = m.meeting.text("title"),
           .date = m.meeting.text("meeting_date"),
           .start_time = m.meeting.optional_text("start_time"),
           .end_time = m.meeting.optional_text("end_time"),
           .location = m.meeting.optional_text("location"),
           .overview = std::nullopt,
           .frequency = m.meeting.optional_text("recurrence_frequency"),
           .recurring = m.meeting.boolean("is_recurring")};
    if (f.recurring && f.frequency) f.date = next_occurrence(f.date, *f.frequency);
    std::int64_t number = 0;
    id = insert_meeting(tx, m.access, user.id, author_name(tx, user.id), f, *type, old_id, number);
    tx.exec("INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) "
            "SELECT $1, org_user_id, attendance_status FROM meeting_attendees WHERE meeting_id = $2",
            {id, old_id});
    std::map<std::string, std::string> sections;
    auto old_sections = tx.query("SELECT id, name, parent_id, sort_order FROM meeting_sections WHERE meeting_id = $1", {old_id});
    for (const auto& s : old_sections) sections[s.text("id")] = core::new_id();
    for (const auto& s : old_sections) {
      auto parent = s.optional_text("parent_id");
      std::optional<std::string> new_parent;
      if (parent && sections.count(*parent)) new_parent = sections[*parent];
      tx.exec("INSERT INTO meeting_sections (id, meeting_id, name, parent_id, sort_order) VALUES ($1, $2, $3, $4, $5)",
              {sections[s.text("id")], id, s.text("name"), new_parent, s.text("sort_order")});
    }
    for (const auto& i : tx.query(std::string("SELECT ") + kItemColumns +
                                      " FROM meeting_items WHERE meeting_id = $1 AND status <> 'closed'",
                                  {old_id})) {
      auto section = i.optional_text("section_id");
      std::optional<std::string> new_section;
      if (section && sections.count(*section)) new_section = sections[*section];
      ItemFields fields{.section_id = new_section,
                        .description = i.text("description"),
                        .responsibility = i.optional_text("responsibility"),
                        .responsibility_user_id = i.optional_text("responsibility_user_id"),
                        .due_date = i.optional_text("due_date"),
                        .priority = i.optional_text("priority"),
                        .status = i.text("status")};
      auto origin = i.optional_integer("origin_meeting_number").value_or(m.meeting.integer("meeting_number"));
      insert_item(tx, id, new_section, fields, i.text("sort_order"), i.text("id"), std::nullopt, origin);
    }
    for (const auto& a : tx.query(std::string("SELECT ") + kAttachmentColumns +
                                      " FROM meeting_attachments WHERE meeting_id = $1 AND kind = 'meeting' AND carry_forward = 1",
                                  {old_id}))
      tx.exec("INSERT INTO meeting_attachments (id, meeting_id, kind, reference_type, reference_id, file_key, file_name, "
              "file_size, content_type, sort_order, carry_forward, created_at) "
              "VALUES ($1, $2, 'meeting', $3, $4, $5, $6, $7, $8, $9, 1, $10)",
              {core::new_id(), id, a.text("reference_type"), a.optional_text("reference_id"), a.optional_text("file_key"),
               a.text("file_name"), a.optional_integer("file_size"), a.optional_text("content_type"),
               a.integer("sort_order"), core::now_text()});
  });
  auto base = "/" + req.param("organisationId") + "/" + req.param("projectId") + "/meetings/";
  return http::ok({{"id", id}, {"data", {{"id", id}}}, {"redirectTo", base + id}});
}

http::Response calendar(App& app, http::Request& req) {
  auto m = load_meeting(app, req, "can_view_meetings");
  auto project = app.db->query_one("SELECT project_time_zone FROM projects WHERE id = $1", {m.access.project_id});
  CalendarEvent e{.uid = m.meeting.text("id") + "@vanoku",
                  .stamp_utc = core::now_text(),
                  .date = m.meeting.text("meeting_date"),
                  .start_time = m.meeting.optional_text("start_time"),
                  .end_time = m.meeting.optional_text("end_time"),
                  .time_zone = project ? project->optional_text("project_time_zone").value_or("") : "",
                  .summary = display_number(m.meeting, "MTG") + " " + m.meeting.text("title"),
                  .location = m.meeting.optional_text("location").value_or(""),
                  .description = m.meeting.optional_text("overview").value_or(""),
                  .frequency = m.meeting.boolean("is_recurring") ? m.meeting.optional_text("recurrence_frequency")
                                                                 : std::nullopt};
  auto res = http::Response::text(200, calendar_file(e), "text/calendar; charset=utf-8");
  res.headers.set("Content-Disposition", "attachment; filename=\"" + display_number(m.meeting, "MTG") + ".ics\"");
  return res;
}

http::Response actions(App& app, http::Request& req) {
  auto access = permissions::require_project_permission(app, req, req.param("organisationId"), req.param("projectId"),
                                                        "can_view_meetings");
  auto db = app.db->acquire();
  json::array out;
  for (const auto& r : db->query(
           "SELECT i.id, i.meeting_id, i.section_id, i.description, i.responsibility, i.responsibility_user_id, i.due_date, "
           "i.priority, i.status, i.sort_order, i.source_item_id, i.previous_description, i.origin_meeting_number, "
           "i.created_at, m.meeting_number, t.prefix AS type_prefix, t.name AS type_name, s.name AS section_title, "
           "u.first_name, u.last_name "
           "FROM meeting_items i JOIN meetings m ON m.id = i.meeting_id JOIN meeting_types t ON t.id = m.meeting_type_id "
           "LEFT JOIN meeting_sections s ON s.id = i.section_id "
           "LEFT JOIN organisation_members om ON om.id = i.responsibility_user_id LEFT JOIN users u ON u.id = om.user_id "
           "WHERE m.project_id = $1 "
           "ORDER BY m.meeting_date DESC, m.meeting_number DESC",
           {access.project_id})) {
    auto o = item_fields_json(r);
    o["meetingId"] = r.text("meeting_id");
    o["meetingNumber"] = r.integer("meeting_number");
    o["meetingTypePrefix"] = nullable(r.optional_text("type_prefix"));
    o["meetingTypeName"] = r.text("type_name");
    o["sectionTitle"] = nullable(r.optional_text("section_title"));
    o["responsibilityName"] = r.is_null("first_name") && r.is_null("last_name") ? json::value(nullptr) : json::value(person_name(r));
    out.push_back(std::move(o));
  }
  // The agenda of every meeting, so that the page can give each item its number (12.2.3).
  json::array sections;
  for (const auto& s : db->query("SELECT s.id, s.meeting_id, s.name, s.parent_id, s.sort_order FROM meeting_sections s "
                                 "JOIN meetings m ON m.id = s.meeting_id WHERE m.project_id = $1",
                                 {access.project_id}))
    sections.push_back({{"id", s.text("id")}, {"meetingId", s.text("meeting_id")}, {"name", s.text("name")},
                        {"parentId", nullable(s.optional_text("parent_id"))}, {"sortOrder", s.text("sort_order")}});
  return http::ok({{"items", std::move(out)}, {"sections", std::move(sections)}});
}

json::array search_meetings(db::Connection& db, const context::SearchScope& s) {
  json::array out;
  if (!s.project || !s.project->can("can_view_meetings")) return out;
  for (const auto& r : db.query(std::string(kMeetingSelect) +
                                    " WHERE m.project_id = $1 AND (LOWER(m.title) LIKE $2 ESCAPE '\\' OR "
                                    "LOWER(COALESCE(t.prefix, '') || '-' || CAST(m.meeting_number AS TEXT)) LIKE $2 ESCAPE '\\') "
                                    "ORDER BY m.meeting_date DESC LIMIT 8",
                                {s.project->project_id, s.pattern}))
    out.push_back(json::object{{"id", r.text("id")},
                               {"title", display_number(r, "MTG") + " " + r.text("title")},
                               {"subtitle", r.text("type_name")},
                               {"date", r.text("meeting_date")},
                               {"url", "/meetings/" + r.text("id")}});
  return out;
}

}  // namespace

bool may_change_agenda(const permissions::ProjectAccess& access) {
  return access.can("can_edit_meetings") || access.can("can_manage_meeting_actions");
}

Loaded load_meeting(App& app, const http::Request& req, std::string_view code) {
  auto access = permissions::require_project_permission(app, req, req.param("organisationId"), req.param("projectId"), code);
  auto row = app.db->query_one(std::string(kMeetingSelect) + " WHERE m.id = $1 AND m.project_id = $2",
                               {req.param("meetingId"), access.project_id});
  if (!row) throw http::HttpError(404, "Meeting not found");
  return {std::move(access), std::move(*row)};
}

void require_editable(const Loaded& m, std::string_view code) {
  permissions::require_not_archived(m.access);
  if (code == "agenda" ? !may_change_agenda(m.access) : !m.access.can(code))
    throw http::HttpError(403, "You don't have permission to change this meeting.");
  if (m.meeting.text("status") != "awaiting_minutes")
    throw http::HttpError(403, "The minutes of this meeting are issued; it can no longer be changed.");
}

void register_meeting_records(App& app) {
  context::register_search_category("meetings", search_meetings);
  const std::string base = "/api/meetings/{organisationId}/{projectId}";

  app.router.get(base, [&app](http::Request& req) {
    auto access = permissions::require_project_permission(app, req, req.param("organisationId"), req.param("projectId"),
                                                          "can_view_meetings");
    auto rows = app.db->query(std::string(kMeetingSelect) +
                                  " WHERE m.project_id = $1 ORDER BY m.meeting_date DESC, m.meeting_number DESC",
                              {access.project_id});
    std::map<std::string, std::int64_t> latest;
    for (const auto& r : rows) {
      auto& n = latest[r.text("meeting_type_id")];
      n = std::max(n, r.integer("meeting_number"));
    }
    json::array meetings;
    for (const auto& r : rows) {
      auto o = meeting_json(r);
      o["isMostRecent"] = latest[r.text("meeting_type_id")] == r.integer("meeting_number");
      meetings.push_back(std::move(o));
    }
    return http::ok({{"meetings", std::move(meetings)},
                     {"canManage", !access.archived && access.can("can_delete_meetings")},
                     {"canCreate", !access.archived && access.can("can_create_meetings")}});
  });

  app.router.get(base + "/create", [&app](http::Request& req) {
    auto access = permissions::require_project_permission(app, req, req.param("organisationId"), req.param("projectId"),
                                                          "can_create_meetings");
    auto db = app.db->acquire();
    json::array types;
    json::object templates;
    for (const auto& t : available_types(*db, access)) {
      types.push_back(type_json(t));
      templates[t.text("id")] = template_json(t);
    }
    json::object out{{"form",
                      {{"meetingTypeId", ""}, {"title", ""}, {"meetingDate", ""}, {"startTime", ""}, {"endTime", ""},
                       {"location", ""}, {"overview", ""}, {"isRecurring", false}, {"recurrenceFrequency", "weekly"}}},
                     {"meetingTypes", std::move(types)},
                     {"templates", std::move(templates)},
                     {"archived", access.archived}};
    for (auto& [k, v] : people_json(*db, access.project_id)) out[k] = v;
    return http::ok(std::move(out));
  });

  app.router.get(base + "/actions", [&app](http::Request& req) { return actions(app, req); });
  app.router.post(base, [&app](http::Request& req) { return create_meeting(app, req); });
  app.router.get(base + "/{meetingId}/page-data", [&app](http::Request& req) {
    return http::ok(page_data(app, load_meeting(app, req, "can_view_meetings")));
  });
  app.router.patch(base + "/{meetingId}", [&app](http::Request& req) { return update_meeting(app, req); });
  app.router.del(base + "/{meetingId}", [&app](http::Request& req) { return delete_meeting(app, req); });
  app.router.post(base + "/{meetingId}/follow-up", [&app](http::Request& req) { return follow_up(app, req); });
  app.router.get(base + "/{meetingId}/ics", [&app](http::Request& req) { return calendar(app, req); });
}

}  // namespace vanoku::meetings

namespace vanoku {
void register_meetings_routes(App& app) {
  meetings::register_sign_in_routes(app);
  meetings::register_meeting_records(app);
  meetings::register_agenda_routes(app);
  meetings::register_type_routes(app);
}
}  // namespace vanoku
