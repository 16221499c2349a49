// The program module's endpoints.
#include "app.hpp"
#include "commercial/program/routes.hpp"

namespace vanoku {

// Registers the program module's routes on the app by handing it to each route group's
// registration function in turn, from the program lists through to cashflow.
void register_program_routes(App& app) {
  using namespace program;
  register_list_routes(app);
  register_grant_routes(app);
  register_page_routes(app);
  register_save_routes(app);
  register_history_routes(app);
  register_calendar_routes(app);
  register_import_routes(app);
  register_cashflow_routes(app);
}

}  // namespace vanoku
