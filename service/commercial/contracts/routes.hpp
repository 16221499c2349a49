#pragma once
// Contracts of a project, their schedules of values, and the contract catalogues (types, statuses,
// tax rates) of organisations switched on per project. register_contracts_routes (app.hpp) adds
// every endpoint.
#include <string>

#include "kit/access.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::contracts {

// Route data of the project's contract screens; {contractId} follows for one contract.
inline const std::string kProjectData = "/api/project/{organisationId}/{projectId}/contracts";
// Changes to one contract: /api/contracts/{organisationId}/{projectId}/{contractId}.
inline const std::string kContractBase = "/api/contracts/{organisationId}/{projectId}/{contractId}";

// The contract addressed by {contractId} in the addressed project (404 for strangers and for the
// contracts that the viewer's organisation may not see).
kit::Loaded load_contract(App& app, const http::Request& req);

void register_catalogue_routes(App& app);  // catalogues.cpp
void register_contract_routes(App& app);   // contracts.cpp: register, create, delete
void register_schedule_routes(App& app);   // schedule.cpp: the contract's page data and its schedule

}  // namespace vanoku::contracts
