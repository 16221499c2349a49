#pragma once
// The program of works: programs in folders (grants by permission template reach every subfolder
// and program inside), the task tree with its dependencies saved as one batch per save, calendars,
// views, baselines, revisions, the XML import and the cashflow. register_program_routes (app.hpp)
// adds every endpoint.
#include <string>

namespace vanoku {
struct App;
// Every endpoint of the module (module.cpp); called from app.cpp.
void register_program_routes(App& app);
}

namespace vanoku::program {

// The list of programs and folders, a program's route data and its changes.
inline const std::string kBase = "/api/project/{organisationId}/{projectId}/program";
inline const std::string kProgram = kBase + "/{programId}";
inline const std::string kFolders = kBase + "/folders";

inline constexpr const char* kViewCode = "can_view_program";
inline constexpr const char* kCreateCode = "can_create_program";
inline constexpr const char* kManageCode = "can_manage_program";
inline constexpr const char* kCashflowCode = "can_view_cashflow";

void register_list_routes(App& app);     // list.cpp: the list, programs, folders
void register_grant_routes(App& app);    // grants.cpp: folder permissions
void register_page_routes(App& app);     // page.cpp: a program's route data
void register_save_routes(App& app);     // save.cpp: the save batch
void register_history_routes(App& app);  // history.cpp: views, baselines, revisions
void register_calendar_routes(App& app); // calendars.cpp: the project's calendars and program tools
void register_import_routes(App& app);   // import.cpp: the XML import
void register_cashflow_routes(App& app); // cashflow.cpp: assignments of contract and budget items, the cashflow

}  // namespace vanoku::program
