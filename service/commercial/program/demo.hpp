#pragma once
// The demo project's program of works, made through the program endpoints as the demo person.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::program {

// A site calendar, and a program of about 150 tasks for the demo building (site establishment,
// foundations, the structure level by level, façade, services, fit-out, handover) with its links,
// a baseline and progress up to today. Does nothing when the project has programs. Returns the
// number of tasks made; a refused request throws with the endpoint and the reply.
int seed_demo_program(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id);

}  // namespace vanoku::program
