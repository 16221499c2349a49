// Reading meetings: the project's register, the create page's data, one meeting's page, calendar
// files, the project's action items, the meetings category of global search and references to
// meetings from attachments. Changes are in changes.cpp.
#include <algorithm>
#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/preferences.hpp"
#include "core/clock.hpp"
#include "directory/groups.hpp"
#include "documents/meetings/calendar.hpp"
#include "documents/meetings/records.hpp"
#include "documents/meetings/routes.hpp"
#include "documents/meetings/sql.hpp"

namespace vanoku::meetings {

namespace json = boost::json;
using context::nullable;

namespace {

// Joins attendees to project people in memory. The project's people are indexed by org_user_id
// once, then each attendee row is looked up in that index. An attendee who is no longer among the
// project's people still appears, with only its id, status and the name "Unknown". If two people
// rows share an id, emplace keeps the first.
json::array attendees_json(db::Connection& db, const std::string& meeting_id, const std::string& project_id) {
  std::map<std::string, db::Row> people;
  for (auto& p : project_people(db, project_id)) people.emplace(p.text("org_user_id"), p);
  json::array out;
  for (const auto& a : db.query(sql::kAttendees, {meeting_id})) {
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

// Used by both the create page and the meeting page, which merge these three keys into their
// replies. The opted-out ids are those that context::users_opted_out returns for the meetings
// category and the three listed notification kinds.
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

// The register: every meeting of the project, written into the reply as the rows are read.
http::Response register_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  // Rows go straight into the writer through each, which starts with a 64 KiB buffer, so the
  // register is never built as a whole JSON array first.
  auto out = http::ok_writer(64 * 1024);
  out.key("meetings").begin_array();
  auto meeting = meeting_writer();
  app.db->each(sql::kProjectMeetings, {access.project_id}, [&](const db::Row& r) {
    meeting.write(out.begin_object(), r);
    // isMostRecent is true when the meeting's number equals the row's latest_of_type. For example,
    // with latest_of_type 2, meeting 2 gets true and meeting 1 gets false.
    out.member("isMostRecent", r.integer("latest_of_type") == r.integer("meeting_number")).end_object();
  });
  out.end_array();
  // canManage depends on the delete permission.
  out.member("canManage", access.may("can_delete_meetings")).member("canCreate", access.may("can_create_meetings"));
  return http::ok_from(std::move(out));
}

http::Response create_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array types;
  json::object templates;
  // templates is keyed by type id and has one entry for each type in meetingTypes.
  for (const auto& t : available_types(*db, access)) {
    types.push_back(type_json(t));
    templates[t.text("id")] = template_json(t);
  }
  // The form starts empty, with recurrence off and the frequency preset to weekly.
  json::object out{{"form",
                    {{"meetingTypeId", ""}, {"title", ""}, {"meetingDate", ""}, {"startTime", ""}, {"endTime", ""},
                     {"location", ""}, {"overview", ""}, {"isRecurring", false}, {"recurrenceFrequency", "weekly"}}},
                   {"meetingTypes", std::move(types)},
                   {"templates", std::move(templates)},
                   {"archived", access.archived}};
  // Merging overwrites a key of the same name; the keys from people_json differ from the ones
  // above.
  for (auto& [k, v] : people_json(*db, access.project_id)) out[k] = v;
  return http::ok(std::move(out));
}

// canEdit and canManageActions are true only while the status is awaiting_minutes.
// canManageActions also needs an unarchived project and may_change_agenda. canCreate and canDelete
// do not depend on status. A missing project row gives an empty project name rather than an error.
json::object page_data(App& app, const kit::Loaded& m) {
  auto db = app.db->acquire();
  const auto& id = m.row.text("id");
  json::array sections, items, attachments;
  for (const auto& s : db->query(sql::kSections, {id}))
    sections.push_back({{"id", s.text("id")}, {"name", s.text("name")}, {"parentId", nullable(s.optional_text("parent_id"))},
                        {"sortOrder", s.text("sort_order")}});
  for (const auto& i : db->query(sql::kMeetingItems, {id})) items.push_back(item_json(*db, i));
  for (const auto& a : db->query(sql::kMeetingAttachments, {id}))
    attachments.push_back(attachment_json(a));
  auto project = db->query_one(sql::kProjectName, {m.access.project_id});
  bool awaiting = m.row.text("status") == "awaiting_minutes";
  json::object out{{"meeting", meeting_json(m.row)},
                   {"attendees", attendees_json(*db, id, m.access.project_id)},
                   {"sections", std::move(sections)},
                   {"items", std::move(items)},
                   {"attachments", std::move(attachments)},
                   {"canEdit", awaiting && m.access.may("can_edit_meetings")},
                   {"canManageActions", awaiting && !m.access.archived && may_change_agenda(m.access)},
                   {"canCreate", m.access.may("can_create_meetings")},
                   {"canDelete", m.access.may("can_delete_meetings")},
                   {"isMostRecent", latest_number(*db, m.access.project_id, m.row.text("meeting_type_id")) ==
                                        m.row.integer("meeting_number")},
                   {"project", {{"id", m.access.project_id}, {"name", project ? project->text("name") : ""}}},
                   {"projectAddress", nullptr},
                   {"meetingTypes", types_json(*db, m.access)}};
  for (auto& [k, v] : people_json(*db, m.access.project_id)) out[k] = v;
  return out;
}

// The meeting as a calendar file: its times in the project's zone, or the user's when the project
// has none; the invited people as attendees.
http::Response calendar(App& app, http::Request& req) {
  // The project's zone comes first. An absent or empty project zone falls back to the signed-in
  // user's zone, and the result may still be empty.
  auto m = load_meeting(app, req);
  auto db = app.db->acquire();
  auto project = db->query_one(sql::kProjectZone, {m.access.project_id});
  auto zone = project ? project->optional_text("project_time_zone").value_or("") : "";
  if (zone.empty())
    if (auto user = db->query_one(sql::kUserZone, {req.require_user().id})) zone = user->optional_text("zone").value_or("");
  std::vector<CalendarAttendee> attendees;
  for (const auto& a : db->query(sql::kAttendeeAddresses, {m.row.text("id")})) {
    // A name of "Unknown" is replaced by the email address. The third field is false for
    // distribution people and true for everyone else.
    auto name = person_name(a);
    attendees.push_back({name == "Unknown" ? a.text("email") : name, a.text("email"),
                         a.text("attendance_status") != "distribution"});
  }
  // The uid is built from the meeting id alone, so downloading the file again gives the same uid.
  // A frequency is sent only when is_recurring is set, so a stored frequency on a one-off meeting
  // is dropped.
  CalendarEvent e{.uid = m.row.text("id") + "@vanoku",
                  .stamp_utc = core::now_text(),
                  .date = m.row.text("meeting_date"),
                  .start_time = m.row.optional_text("start_time"),
                  .end_time = m.row.optional_text("end_time"),
                  .time_zone = zone,
                  .summary = display_number(m.row, "MTG") + " " + m.row.text("title"),
                  .location = m.row.optional_text("location").value_or(""),
                  .description = m.row.optional_text("overview").value_or(""),
                  .frequency = m.row.boolean("is_recurring") ? m.row.optional_text("recurrence_frequency") : std::nullopt,
                  .attendees = std::move(attendees)};
  auto res = http::Response::text(200, calendar_file(e), "text/calendar; charset=utf-8");
  // The file name uses the same display number as the summary, with "MTG" passed as the prefix
  // argument.
  res.headers.set("Content-Disposition", "attachment; filename=\"" + display_number(m.row, "MTG") + ".ics\"");
  return res;
}

http::Response actions(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array out;
  for (const auto& r : db->query(sql::kProjectActions, {access.project_id})) {
    auto o = item_fields_json(r);
    o["meetingId"] = r.text("meeting_id");
    o["meetingNumber"] = r.integer("meeting_number");
    o["meetingTypePrefix"] = nullable(r.optional_text("type_prefix"));
    o["meetingTypeName"] = r.text("type_name");
    o["sectionTitle"] = nullable(r.optional_text("section_title"));
    // The name is null only when both first and last name are null; one present part is enough to
    // build a name.
    o["responsibilityName"] = r.is_null("first_name") && r.is_null("last_name") ? json::value(nullptr) : json::value(person_name(r));
    out.push_back(std::move(o));
  }
  // The agenda of every meeting, so that the page can give each item its number (12.2.3).
  json::array sections;
  for (const auto& s : db->query(sql::kProjectSections, {access.project_id}))
    sections.push_back({{"id", s.text("id")}, {"meetingId", s.text("meeting_id")}, {"name", s.text("name")},
                        {"parentId", nullable(s.optional_text("parent_id"))}, {"sortOrder", s.text("sort_order")}});
  return http::ok({{"items", std::move(out)}, {"sections", std::move(sections)}});
}

json::array search_meetings(db::Connection& db, const context::SearchScope& s) {
  json::array out;
  // An unscoped search, or one without permission to view meetings, gets an empty category rather
  // than an error.
  if (!s.project || !s.project->can("can_view_meetings")) return out;
  for (const auto& r : db.query(sql::kSearch, {s.project->project_id, s.pattern}))
    out.push_back(json::object{{"id", r.text("id")},
                               {"title", display_number(r, "MTG") + " " + r.text("title")},
                               {"subtitle", r.text("type_name")},
                               {"date", r.text("meeting_date")},
                               {"url", "/meetings/" + r.text("id")}});
  return out;
}

// Attachments elsewhere that point at meetings of the project.
files::ResolvedReferences resolve_meetings(db::Connection& db, const permissions::ProjectAccess& access,
                                           const std::vector<std::string>& ids) {
  files::ResolvedReferences out;
  if (!access.can("can_view_meetings")) return out;
  // Every meeting of the project is read and only the requested ids are kept. Duplicates in ids
  // collapse in the set, and ids from other projects or unknown ids are simply missing from the
  // result.
  std::set<std::string> wanted(ids.begin(), ids.end());
  for (const auto& r : db.query(sql::kMeetingsOfProject, {access.project_id}))
    if (wanted.count(r.text("id")))
      out[r.text("id")] = {display_number(r, "MTG"), r.text("title"), r.text("status"), "meetings/" + r.text("id")};
  return out;
}

}  // namespace

// Either permission is enough to change the agenda.
bool may_change_agenda(const permissions::ProjectAccess& access) {
  return access.can("can_edit_meetings") || access.can("can_manage_meeting_actions");
}

kit::Loaded load_meeting(App& app, const http::Request& req) {
  return kit::load_in_project(app, req, sql::kMeetingInProject, req.param("meetingId"), "Meeting not found");
}

// The checks run in order: archived project, then permission, then status. The code "agenda" is
// checked through may_change_agenda; any other code is checked as a single permission. Both
// refusals are 403.
void require_editable(const kit::Loaded& m, std::string_view code) {
  permissions::require_not_archived(m.access);
  if (code == "agenda" ? !may_change_agenda(m.access) : !m.access.can(code))
    throw http::HttpError(403, "You don't have permission to change this meeting.");
  if (m.row.text("status") != "awaiting_minutes")
    throw http::HttpError(403, "The minutes of this meeting are issued; it can no longer be changed.");
}

void register_meeting_records(App& app) {
  app.search_categories["meetings"] = search_meetings;
  app.reference_resolvers["meeting"] = resolve_meetings;
  // Switching the organisation's templates on for a project switches its meeting types on.
  app.template_activations["meetings"] = [](db::Connection& tx, const std::string& organisation_id,
                                             const std::string& project_id) {
    tx.exec(sql::kActivateTypes, {project_id, organisation_id});
  };

  // Every route here needs the view permission except the create page, which needs the create
  // permission.
  const auto view = http::permission("can_view_meetings");
  app.router.get(kBase, view, [&app](http::Request& req) { return register_page(app, req); });
  app.router.get(kBase + "/create", http::permission("can_create_meetings"),
                 [&app](http::Request& req) { return create_page(app, req); });
  app.router.get(kBase + "/actions", view, [&app](http::Request& req) { return actions(app, req); });
  app.router.get(kBase + "/{meetingId}/page-data", view,
                 [&app](http::Request& req) { return http::ok(page_data(app, load_meeting(app, req))); });
  app.router.get(kBase + "/{meetingId}/ics", view, [&app](http::Request& req) { return calendar(app, req); });
}

}  // namespace vanoku::meetings

namespace vanoku {
void register_meetings_routes(App& app) {
  meetings::register_sign_in_routes(app);
  meetings::register_meeting_records(app);
  meetings::register_meeting_changes(app);
  meetings::register_agenda_routes(app);
  meetings::register_type_routes(app);
}
}  // namespace vanoku
