#pragma once
// The demo project's review workflows, made through the workflow endpoints as the demo person.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::workflows {

// An organisation template switched on for the project, a project template of two steps, and two
// document reviews: one waiting on its second step, one returned for revision. Does nothing when the
// project has templates already or its register is empty. Returns how many workflows it started; a
// refused request throws with the endpoint and the reply.
int seed_demo_workflows(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id);

}  // namespace vanoku::workflows
