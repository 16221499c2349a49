#pragma once
// Inspections of the demo project, made through the inspection endpoints as the demo person.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::inspections {

// Adds the demo building's location tree (levels and zones), three templates (pre-pour, handover,
// weekly site safety walk), a weekly plan and inspections in every state. Does nothing when the
// project has inspections already. Returns how many inspections it created; a refused request throws
// with the endpoint and the reply.
int seed_demo_inspections(App& app, const std::string& user_id, const std::string& organisation_id,
                          const std::string& project_id);

}  // namespace vanoku::inspections
