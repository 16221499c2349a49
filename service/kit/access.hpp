#pragma once
// Who is asking, and the record they address.
//
//   Routes name their project as /{organisationId}/{projectId}/ (or /{projectId}/ alone) and their
//   organisation as /{organisationId}/. A route declared with a permission,
//     app.router.get(path, http::permission("can_view_meetings"), handler),
//   is refused before its handler runs: 401 signed out, 404 for a stranger (nothing is said about
//   other organisations' projects), 403 without the code, and 403 for a change (POST, PUT, PATCH,
//   DELETE) in an archived project. The handler then asks for what it needs:
//
//     auto access = kit::project(app, req);                   // permissions::ProjectAccess
//     auto m = kit::load_in_project(app, req, sql::kMeetingById, req.param("meetingId"), "Meeting not found");
//     if (m.access.may("can_edit_meetings")) ...              // holds the code and the project is not archived
//
//   A record addressed by its id alone (/api/directory/distribution-groups/{id}) is found first and
//   then its project's membership checked: kit::load_by_id(...), 404 for anyone outside the project.
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::kit {

// Checks the permission each route declares (installed on the app's router at start).
void install_access_guard(App& app);
// Start-up check of the route table: a route that declares a permission names the project or the
// organisation the permission is held in. Throws std::logic_error otherwise.
void check_declared_routes(const http::Router& router);

// The user's access to the project named by the address (401 signed out, 404 when not a member).
permissions::ProjectAccess project(App& app, const http::Request& req);
// The user's access to the organisation named by the address.
permissions::OrganisationAccess organisation(App& app, const http::Request& req);
// 403 unless the access holds `code` and the project is not archived.
void require_may(const permissions::ProjectAccess& access, std::string_view code);

struct Loaded {
  permissions::ProjectAccess access;
  db::Row row;
};
// The record of the addressed project that `sql` selects with $1 = its id and $2 = the project id;
// 404 with `not_found` when the user is no member or the record is in another project.
Loaded load_in_project(App& app, const http::Request& req, std::string_view sql, const std::string& id,
                       std::string_view not_found);
// The record `sql` selects with $1 = its id (its `project_id` column names its project); 404 with
// `not_found` when it does not exist or the user is no member of its project; 403 without `code`
// (when given) or, with `changing`, when the project is archived.
Loaded load_by_id(App& app, const http::Request& req, std::string_view sql, const std::string& id,
                  std::string_view not_found, std::string_view code = {}, bool changing = false);

}  // namespace vanoku::kit
