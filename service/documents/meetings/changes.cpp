// Changing meetings: the create and edit forms, issuing the minutes, follow-up meetings and deletion.
// Numbers are given per type and project without gaps (next_number).
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/meetings/records.hpp"
#include "documents/meetings/routes.hpp"
#include "documents/meetings/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::meetings {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxTitle = 500, kMaxLocation = 500, kMaxOverview = 5000;
constexpr const char* kFormMessage = "Please fill in all required fields.";

struct Attendee {
  std::string org_user_id, status;
};

// The meeting form as sent, checked.
struct Form {
  std::string type_id, title, date;
  std::optional<std::string> start_time, end_time, location, overview, frequency;
  bool recurring = false;
  std::optional<std::vector<Attendee>> attendees{};  // none when the body leaves them out
  const json::array* items = nullptr;              // items added on the create page
};

Form checked_form(const json::object& body) {
  kit::Form form(body, kFormMessage);
  Form f;
  f.type_id = form.id("meetingTypeId", {.label = "Meeting type", .end = "."}).value_or("");
  if (f.type_id.empty() && !form.faulted("meetingTypeId")) form.fault("meetingTypeId", "Meeting type is required.");
  f.title = form.required_text("title", {.label = "Title", .max = kMaxTitle, .end = "."});
  f.date = form.date("meetingDate", {.label = "Meeting date", .end = "."}, true).value_or("");
  f.start_time = form.time("startTime", {.label = "Start time", .end = "."});
  f.end_time = form.time("endTime", {.label = "End time", .end = "."});
  f.location = form.text("location", {.label = "Location", .max = kMaxLocation, .end = "."});
  f.overview = form.text("overview", {.label = "Overview", .max = kMaxOverview, .end = "."});
  f.recurring = form.boolean("isRecurring", {.label = "Recurring", .end = "."}).value_or(false);
  auto frequency = form.choice("recurrenceFrequency", {.label = "Frequency", .end = "."},
                               {"daily", "weekly", "fortnightly", "monthly"});
  if (f.recurring) f.frequency = frequency.value_or("weekly");
  if (auto list = form.list("attendees", {.label = "Attendees", .end = "."})) {
    f.attendees.emplace();
    std::set<std::string> seen;
    for (const auto& v : *list) {
      if (!v.is_object()) {
        form.fault("attendees", "Each attendee must be a person with an attendance status.");
        continue;
      }
      kit::Form person(v.as_object());
      auto id = person.id("orgUserId", {.label = "Attendee"}).value_or("");
      auto status = person.choice("attendanceStatus", {.label = "Attendance status"}, {"present", "absent", "distribution"});
      if (!person.ok()) form.fault("attendees", status ? "An attendee is not a person of this project." : "Unknown attendance status.");
      else if (seen.insert(id).second) f.attendees->push_back({id, status.value_or("distribution")});
    }
  }
  f.items = form.list("items", {.label = "Items", .end = "."});
  form.done();
  return f;
}

// Every attendee is a person of the project.
void check_attendees(db::Connection& db, const std::string& project_id, const std::vector<Attendee>& attendees) {
  std::set<std::string> people;
  for (const auto& p : project_people(db, project_id)) people.insert(p.text("org_user_id"));
  for (const auto& a : attendees)
    if (!people.count(a.org_user_id))
      throw http::ValidationError({{"attendees", {"An attendee is not a person of this project."}}});
}

void write_attendees(db::Connection& tx, const std::string& meeting_id, const std::vector<Attendee>& attendees) {
  tx.exec(sql::kClearAttendees, {meeting_id});
  for (const auto& a : attendees) tx.exec(sql::kInsertAttendee, {meeting_id, a.org_user_id, a.status});
}

// The next number of the type in the project: the counter row is raised inside the caller's
// transaction, so concurrent creations queue on it and never share or skip a number.
// The first meeting of a type starts the counter; when two start it at once, one insert waits for
// the other and then leaves the row alone.
std::int64_t next_number(db::Connection& tx, const std::string& project_id, const std::string& type_id) {
  tx.exec(sql::kStartCounter, {project_id, type_id});
  return tx.query_one(sql::kRaiseCounter, {project_id, type_id})->integer("last_number");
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
    tx.exec(sql::kInsertSection, {ids[s.id], meeting_id, s.name, parent, s.sort_order});
  }
  return ids;
}

std::string author_name(db::Connection& db, const std::string& user_id) {
  auto r = db.query_one(sql::kAuthor, {user_id});
  return r ? context::display_name(*r) : std::string();
}

// Creates a meeting in a transaction and returns its id.
std::string insert_meeting(db::Connection& tx, const permissions::ProjectAccess& access, const std::string& user_id,
                           const Form& f, const db::Row& type, const std::optional<std::string>& previous_id) {
  auto number = next_number(tx, access.project_id, f.type_id);
  auto id = core::new_id();
  tx.exec(sql::kInsertMeeting,
          {id, access.host_organisation_id, access.project_id, type.text("id"), number, f.title, f.date, f.start_time,
           f.end_time, f.location, f.overview, f.recurring, f.frequency, user_id, author_name(tx, user_id), previous_id,
           core::now_text()});
  return id;
}

std::string meeting_address(const http::Request& req, const std::string& id) {
  return "/" + req.param("organisationId") + "/" + req.param("projectId") + "/meetings/" + id;
}

http::Response create_meeting(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  auto form = checked_form(body);
  std::string id;
  app.db->transaction([&](db::Connection& tx) {
    auto type = find_available_type(tx, access, form.type_id);
    if (!type) throw http::ValidationError({{"meetingTypeId", {"Meeting type is required."}}}, kFormMessage);
    auto attendees = form.attendees.value_or(std::vector<Attendee>{});
    check_attendees(tx, access.project_id, attendees);
    id = insert_meeting(tx, access, user.id, form, *type, std::nullopt);
    write_attendees(tx, id, attendees);
    auto sections = copy_template(tx, id, *type);
    // Items added on the create page refer to the template's sections.
    if (form.items) {
      std::map<std::string, int> counts;
      for (const auto& v : *form.items) {
        if (!v.is_object()) throw http::ValidationError({{"items", {"Each item must be an object."}}});
        auto item = checked_item(v.as_object(), true);
        auto it = sections.find(item.section_id.value_or(""));
        std::optional<std::string> section = it == sections.end() ? std::nullopt : std::optional(it->second);
        int position = ++counts[section.value_or("")];
        insert_item(tx, id, section, item, std::to_string(position), std::nullopt, std::nullopt, std::nullopt);
      }
    }
  });
  return http::ok({{"data", {{"id", id}}}, {"redirectTo", meeting_address(req, id)}});
}

// The minutes are issued: the meeting can no longer be changed.
http::Response issue_minutes(App& app, const kit::Loaded& m) {
  require_editable(m);
  app.db->exec(sql::kIssueMinutes, {core::now_text(), m.row.text("id")});
  return http::ok();
}

http::Response update_meeting(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  auto body = req.json();
  if (auto status = body.if_contains("status");
      status && status->is_string() && status->as_string() == "minutes" && !body.contains("title"))
    return issue_minutes(app, m);
  require_editable(m);
  auto form = checked_form(body);
  const auto& id = m.row.text("id");
  app.db->transaction([&](db::Connection& tx) {
    if (form.type_id != m.row.text("meeting_type_id"))
      throw http::ValidationError({{"meetingTypeId", {"The type of a meeting cannot be changed."}}}, kFormMessage);
    if (form.attendees) check_attendees(tx, m.access.project_id, *form.attendees);
    tx.exec(sql::kUpdateMeeting, {form.title, form.date, form.start_time, form.end_time, form.location, form.overview,
                                  form.recurring, form.frequency, id});
    if (form.attendees) write_attendees(tx, id, *form.attendees);
  });
  return http::ok();
}

http::Response delete_meeting(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  const auto& id = m.row.text("id");
  app.db->transaction([&](db::Connection& tx) {
    // Later meetings of the series build on this one's business, so only the latest one goes.
    if (latest_number(tx, m.access.project_id, m.row.text("meeting_type_id")) != m.row.integer("meeting_number"))
      throw http::HttpError(409, "Only the most recent meeting of a series can be deleted. Delete the later meetings first.");
    // A meeting that an earlier one's follow-up points at keeps the chain: the next one points back further.
    tx.exec(sql::kRelinkFollowUps, {m.row.optional_text("previous_meeting_id"), id});
    tx.exec(sql::kDeleteMeetingComments, {id});
    tx.exec(sql::kDeleteMeetingItems, {id});
    tx.exec(sql::kDeleteMeeting, {id});
  });
  return http::ok({{"message", "Meeting deleted successfully"}});
}

// The next meeting of the same type: same details and attendees, the agenda's sections, every item
// not closed (keeping the number of the meeting where it was raised) and the attachments marked to
// carry forward.
http::Response follow_up(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  const auto& user = req.require_user();
  const auto& old_id = m.row.text("id");
  std::string id;
  app.db->transaction([&](db::Connection& tx) {
    auto type = tx.query_one(sql::kTypeById, {m.row.text("meeting_type_id")});
    Form f{.type_id = m.row.text("meeting_type_id"),
           .title = m.row.text("title"),
           .date = m.row.text("meeting_date"),
           .start_time = m.row.optional_text("start_time"),
           .end_time = m.row.optional_text("end_time"),
           .location = m.row.optional_text("location"),
           .overview = std::nullopt,
           .frequency = m.row.optional_text("recurrence_frequency"),
           .recurring = m.row.boolean("is_recurring")};
    if (f.recurring && f.frequency) f.date = next_occurrence(f.date, *f.frequency);
    id = insert_meeting(tx, m.access, user.id, f, *type, old_id);
    tx.exec(sql::kCopyAttendees, {id, old_id});
    std::map<std::string, std::string> sections;
    auto old_sections = tx.query(sql::kSections, {old_id});
    for (const auto& s : old_sections) sections[s.text("id")] = core::new_id();
    for (const auto& s : old_sections) {
      auto parent = s.optional_text("parent_id");
      std::optional<std::string> new_parent;
      if (parent && sections.count(*parent)) new_parent = sections[*parent];
      tx.exec(sql::kInsertSection, {sections[s.text("id")], id, s.text("name"), new_parent, s.text("sort_order")});
    }
    for (const auto& i : tx.query(sql::kOpenMeetingItems, {old_id})) {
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
      auto origin = i.optional_integer("origin_meeting_number").value_or(m.row.integer("meeting_number"));
      insert_item(tx, id, new_section, fields, i.text("sort_order"), i.text("id"), std::nullopt, origin);
    }
    for (const auto& a : tx.query(sql::kCarriedAttachments, {old_id}))
      tx.exec(sql::kCarryAttachment,
              {core::new_id(), id, a.text("reference_type"), a.optional_text("reference_id"), a.optional_text("file_key"),
               a.text("file_name"), a.optional_integer("file_size"), a.optional_text("content_type"),
               a.integer("sort_order"), core::now_text()});
  });
  return http::ok({{"id", id}, {"data", {{"id", id}}}, {"redirectTo", meeting_address(req, id)}});
}

}  // namespace

void register_meeting_changes(App& app) {
  app.router.post(kBase, http::permission("can_create_meetings"), [&app](http::Request& req) { return create_meeting(app, req); });
  // Editing checks can_edit_meetings and that the minutes are not issued (require_editable).
  app.router.patch(kBase + "/{meetingId}", http::permission("can_view_meetings"),
                   [&app](http::Request& req) { return update_meeting(app, req); });
  app.router.del(kBase + "/{meetingId}", http::permission("can_delete_meetings"),
                 [&app](http::Request& req) { return delete_meeting(app, req); });
  app.router.post(kBase + "/{meetingId}/follow-up", http::permission("can_create_meetings"),
                  [&app](http::Request& req) { return follow_up(app, req); });
}

}  // namespace vanoku::meetings
