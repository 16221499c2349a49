#pragma once
// Meetings, their agenda and action items, attachments, calendar files and the meeting types of
// organisations and projects. register_meetings_routes (app.hpp) adds every endpoint.
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/message.hpp"
#include "kit/access.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::meetings {

// Every meeting address starts here; {meetingId} follows for one meeting.
inline const std::string kBase = "/api/meetings/{organisationId}/{projectId}";

// The meeting addressed by /api/meetings/{organisationId}/{projectId}/{meetingId} (404 for a
// stranger and when the meeting is in another project). The route declares the code it needs.
kit::Loaded load_meeting(App& app, const http::Request& req);
// 403 unless the meeting still awaits its minutes and the user may change it (`code`, or "agenda"
// for those who may change the agenda).
void require_editable(const kit::Loaded& m, std::string_view code = "can_edit_meetings");

// Who may change the agenda of a meeting: its editors, or those who manage meeting actions.
bool may_change_agenda(const permissions::ProjectAccess& access);

void register_meeting_records(App& app);  // meetings.cpp: the register, one meeting's page, actions, calendar
void register_meeting_changes(App& app);  // changes.cpp: create, edit, issue, follow-up, delete
void register_agenda_routes(App& app);    // agenda.cpp
void register_type_routes(App& app);      // types.cpp
void register_sign_in_routes(App& app);   // sign_in.cpp

}  // namespace vanoku::meetings
