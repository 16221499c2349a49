// Signing in to a meeting from its QR code: a signed-in person of the meeting's project opens the
// meeting's sign-in address and records their own attendance, which adds them to the attendees
// when they are not listed yet. Only while the meeting awaits its minutes.
#include "app.hpp"
#include "context/json_fields.hpp"
#include "documents/meetings/records.hpp"
#include "documents/meetings/routes.hpp"

namespace vanoku::meetings {

namespace json = boost::json;
using context::nullable;

namespace {

// Holds what both sign-in routes need from one load: the meeting row, the caller's organisation
// membership id (the attendee key), the project's name, and whether the project is archived.
struct Scan {
  db::Row meeting;
  std::string org_user_id, organisation_id, project_name;
  bool archived = false;
  bool can_view = false;  // may open the meeting's own page
};

// Responds 404 for an unknown meeting id and 403 when the user is not a member of the meeting's
// project. can_view is false when project_access yields nothing.
Scan load_scan(App& app, const http::Request& req) {
  const auto& user = req.require_user();
  auto db = app.db->acquire();
  auto meeting = db->query_one(sql::kMeetingById, {req.param("meetingId")});
  if (!meeting) throw http::HttpError(404, "Meeting not found");
  auto person = db->query_one(sql::kProjectPerson, {meeting->text("project_id"), user.id});
  if (!person)
    throw http::HttpError(403, "Only people of this meeting's project can sign in to it. Ask the organiser to add you to the project.");
  auto access = permissions::project_access(*db, user.id, person->text("organisation_id"), meeting->text("project_id"));
  return {std::move(*meeting), person->text("organisation_user_id"), person->text("organisation_id"), person->text("name"),
          !person->is_null("archived_at"), access && access->can("can_view_meetings")};
}

// Returns nullopt both when the member has no attendee row and when that row's status is null.
std::optional<std::string> attendance(db::Connection& db, const Scan& s) {
  auto row = db.query_one(sql::kAttendance, {s.meeting.text("id"), s.org_user_id});
  return row ? row->optional_text("attendance_status") : std::nullopt;
}

// canSignIn repeats the checks the POST route makes, so the page shows the button only when
// posting would pass them.
json::object scan_json(db::Connection& db, const Scan& s) {
  const auto& m = s.meeting;
  return {{"meeting",
           {{"id", m.text("id")},
            {"displayNumber", display_number(m, "MTG")},
            {"title", m.text("title")},
            {"meetingDate", m.text("meeting_date")},
            {"startTime", nullable(m.optional_text("start_time"))},
            {"endTime", nullable(m.optional_text("end_time"))},
            {"location", nullable(m.optional_text("location"))},
            {"status", m.text("status")}}},
          {"project", {{"id", m.text("project_id")}, {"name", s.project_name}}},
          {"organisationId", s.organisation_id},
          {"attendanceStatus", nullable(attendance(db, s))},
          {"canSignIn", !s.archived && m.text("status") == "awaiting_minutes"},
          {"canViewMeeting", s.can_view}};
}

}  // namespace

void register_sign_in_routes(App& app) {
  const std::string path = "/api/meetings/sign-in/{meetingId}";

  app.router.get(path, [&app](http::Request& req) {
    auto scan = load_scan(app, req);
    auto db = app.db->acquire();
    return http::ok(scan_json(*db, scan));
  });

  // The archived check (403) runs before the status check (409). A sign-in is recorded only for an
  // unarchived project and a meeting still awaiting minutes.
  app.router.post(path, [&app](http::Request& req) {
    auto scan = load_scan(app, req);
    if (scan.archived) throw http::HttpError(403, permissions::kArchivedMessage);
    if (scan.meeting.text("status") != "awaiting_minutes")
      throw http::HttpError(409, "The minutes of this meeting are issued, so attendance can no longer be recorded.");
    // kMarkPresent upserts, so signing in twice, or after being listed with another status, leaves
    // one row marked present.
    app.db->exec(sql::kMarkPresent, {scan.meeting.text("id"), scan.org_user_id});
    auto db = app.db->acquire();
    // The reply is rebuilt after the write so attendanceStatus reads "present"; the meeting row
    // itself is the one loaded before the write.
    auto out = scan_json(*db, scan);
    out["message"] = "Your attendance has been recorded";
    return http::ok(std::move(out));
  });
}

}  // namespace vanoku::meetings
