#pragma once
// Meetings of the demo project, made through the meeting endpoints as the demo person so they are
// exactly what the program itself records.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::meetings {

// Adds the demo project's meeting types (a site coordination meeting with an agenda template and a
// client progress meeting) and its meetings: an issued coordination meeting, its follow-up and an
// upcoming weekly client meeting, dated from today (UTC). Does nothing when the project already has
// meetings. Returns how many meetings it created; a refused request throws with the endpoint and
// the reply.
int seed_demo_meetings(App& app, const std::string& user_id, const std::string& organisation_id,
                       const std::string& project_id);

}  // namespace vanoku::meetings
