#pragma once
// Contracts of the demo project, made through the contract endpoints as the demo person.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::contracts {

// Sets up the project's contract settings (the default types, statuses and tax rates) and adds a
// head contract with the client and three subcontracts with priced schedules of values (sections
// per trade; one with a few hundred lines). Does nothing when the project has contracts. Returns
// how many contracts it created; a refused request throws with the endpoint and the reply.
int seed_demo_contracts(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id);

}  // namespace vanoku::contracts
