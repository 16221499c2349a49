#pragma once
// The module kit: how a feature module of the service is written (meetings in
// documents/meetings/ and distribution groups in directory/groups.cpp follow it).
//
// 1. Files. service/<area>/<module>/ holds
//      sql.hpp       every statement of the module as a named constant (or, for a one-file module,
//                    a "---- SQL" block at the top of it); handlers never spell SQL inline
//      records.*     the rows as JSON (kit::RowShape tables) and the module's shared reads
//      <behaviour>.cpp  one file per concern (reading vs changing, agenda, types...), each under
//                    about 500 lines, each handler named after what it does (issue_minutes)
//      routes.hpp    the module's address prefix, its record loader and register_* functions
//    and one `register_<module>_routes(App&)` declared in app.hpp and called from app.cpp.
//
// 2. Routes declare their permission (http/router.hpp):
//      app.router.post(kBase, http::permission("can_create_contracts"), handler);
//    The guard answers 401/404/403 and refuses changes in archived projects before the handler
//    runs. Only where no single code decides (rights that depend on the record) the handler checks.
//
// 3. Records come with their access (kit/access.hpp):
//      auto c = kit::load_in_project(app, req, sql::kContractInProject, req.param("contractId"),
//                                    "Contract not found");         // 404 for strangers too
//      if (!c.access.may("can_edit_contracts")) ...                  // folds in the archived project
//
// 4. Bodies are read with kit::Form (kit/validate.hpp): text lengths in characters, dates, times,
//    choices, ids, money as integer cents; a member of the wrong type is a 400 naming it; each
//    limit is a named constant that both the check and its message use.
//
// 5. Rows become JSON through a kit::RowShape (kit/rows.hpp): {"member", "column", kind}.
//
// 6. What the module adds to shared features goes into the App at registration:
//      app.search_categories["contracts"] = search_contracts;          // global search
//      app.reference_resolvers["contract"] = resolve_contracts;        // attachment references
//      app.template_activations["contracts"] = activate_contract_types;  // catalogue switch-on
//
// 7. Tests: a RouterTest suite on SQLite and PostgreSQL (tests/support.hpp) calling the routes
//    in-process; tests/route_access_test.cpp covers every new route's access by itself. Demo data
//    is made through the endpoints with kit::InProcessClient.
#include "kit/access.hpp"
#include "kit/in_process.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
