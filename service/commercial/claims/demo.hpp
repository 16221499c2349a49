#pragma once
// Claims of the demo project, made through the claims endpoints as the demo person.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::claims {

// On the demo subcontracts (electrical services and structural concrete): three claims each in
// different states, an approved and a pending variation, a payment, and a retention release carried
// by an approved claim. Does nothing when the contracts have claims already or are missing.
// Returns how many claims it made; a refused request throws with the endpoint and the reply.
int seed_demo_claims(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id);

}  // namespace vanoku::claims
