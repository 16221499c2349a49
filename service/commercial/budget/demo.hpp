#pragma once
// The demo project's budget, made through the budget endpoints as the demo person.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::budget {

// Makes the default cost types and cost codes, switches them on in the project, uploads a budget
// template whose original amounts add up to the head contract's value, records a transfer and takes
// a snapshot. Does nothing when the project has budget rows. Returns how many rows it made; a
// refused request throws with the endpoint and the reply.
int seed_demo_budget(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id);

}  // namespace vanoku::budget
