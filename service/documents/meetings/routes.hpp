#pragma once
// Meetings, their agenda and action items, attachments, calendar files and the meeting types of
// organisations and projects. register_meetings_routes (app.hpp) adds every endpoint.
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/message.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::meetings {

// The meeting addressed by /api/meetings/{organisationId}/{projectId}/{meetingId}, read by a user
// holding `code` in its project (404 when the meeting is in another project).
struct Loaded {
  permissions::ProjectAccess access;
  db::Row meeting;
};
Loaded load_meeting(App& app, const http::Request& req, std::string_view code);
// 403 unless the meeting still awaits its minutes and the user may change it.
void require_editable(const Loaded& m, std::string_view code = "can_edit_meetings");

// Who may change the agenda of a meeting: its editors, or those who manage meeting actions.
bool may_change_agenda(const permissions::ProjectAccess& access);

void register_meeting_records(App& app);  // meetings.cpp
void register_agenda_routes(App& app);    // agenda.cpp
void register_type_routes(App& app);      // types.cpp
void register_sign_in_routes(App& app);   // sign_in.cpp (before the meeting addresses it resembles)

}  // namespace vanoku::meetings
