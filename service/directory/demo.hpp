#pragma once
// Demo people for the demo project, made through the directory's own endpoints: a "Site crew"
// project template, a subcontractor organisation (Coastal Electrical) with its administrator and two
// further accounts, and an office person of the demo organisation, each invited by mail. Does
// nothing when the subcontractor already takes part. Returns how many people it added; a refused
// request throws with the endpoint and the reply.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::directory {

int seed_demo_directory(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id);

}  // namespace vanoku::directory
