#pragma once
// The directory's people: a project's people and member organisations (members.cpp), an
// organisation's people (organisation_people.cpp) and the invitations of new accounts
// (accounts.cpp). register_directory_routes (app.hpp) adds them with the distribution groups.
namespace vanoku {
struct App;
}

namespace vanoku::directory {

void register_people_routes(App& app);
void register_organisation_people_routes(App& app);

}  // namespace vanoku::directory
