#pragma once
// The project budget: cost types and cost codes of organisations (switched on per project), the
// budget rows of a project with their roll-up, transfers, lock, notes, history, snapshots and the
// bulk upload. register_budget_routes (app.hpp) adds every endpoint.
#include <string>

#include "kit/access.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::budget {

// Route data of the budget screens: /budget, /budget/history, /budget/snapshot.
inline const std::string kProjectData = "/api/project/{organisationId}/{projectId}/contracts/budget";
// Changes: POST with an action, /import, /{budgetId}/notes.
inline const std::string kChanges = "/api/contracts/{organisationId}/{projectId}/budget";
// The organisation's catalogues.
inline const std::string kOrganisationTools = "/api/organisation/{organisationId}/tools/budget-codes";
// The project's switches of the catalogues.
inline const std::string kProjectTools = "/api/project/{organisationId}/{projectId}/tools/budget-codes";

// Only the project's own organisation keeps its budget.
void require_host(const permissions::ProjectAccess& access);
// Whether the project's budget is locked.
bool locked(db::Connection& db, const std::string& project_id);

void register_catalogue_routes(App& app);  // catalogues.cpp: cost types and codes, project switches
void register_page_routes(App& app);       // pages.cpp: the route data, notes, history, snapshots
void register_action_routes(App& app);     // actions.cpp: the budget's changes
void register_import_routes(App& app);     // import.cpp: the bulk upload

}  // namespace vanoku::budget
