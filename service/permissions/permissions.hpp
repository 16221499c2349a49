#pragma once
// Who may do what. Every endpoint that reads or changes an organisation's or a project's data
// goes through one of the guards below before it touches a record:
//
//   auto access = permissions::require_project_permission(app, req, projectId, "can_view_meetings");
//   auto access = permissions::require_organisation_permission(app, req, organisationId, "can_view_tenders");
//
// A user who is not a member gets 404 (nothing is revealed about other organisations), a member
// without the code gets 403. Changes to an archived project are refused with
// permissions::require_not_archived(access).
//
// How a map is computed: organisation administrators (membership role 'owner' or 'admin') hold
// every organisation code, and every project code in the organisation's own projects; project
// administrators (project membership role 'owner' or 'admin') hold every project code; everyone
// else holds the codes of their template, adjusted by their individual overrides.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "db/database.hpp"
#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::permissions {

// category -> the codes held in it.
using PermissionMap = std::map<std::string, std::vector<std::string>>;

boost::json::object to_json(const PermissionMap& map);
bool holds(const PermissionMap& map, std::string_view code);

struct OrganisationAccess {
  std::string organisation_id;
  std::string organisation_user_id;  // the membership record
  bool administrator = false;
  PermissionMap permissions;
  bool can(std::string_view code) const { return holds(permissions, code); }
};

struct ProjectAccess {
  std::string organisation_id;       // the organisation the user reaches the project through
  std::string project_id;
  std::string host_organisation_id;  // the organisation that owns the project
  std::string organisation_user_id;  // the user's membership of organisation_id
  bool is_host = false;              // organisation_id owns the project
  bool archived = false;
  PermissionMap permissions;
  bool can(std::string_view code) const { return holds(permissions, code); }
  // May make a change that needs `code`: holds it and the project is not archived.
  bool may(std::string_view code) const { return !archived && can(code); }
};

bool is_admin_role(std::string_view role);

std::optional<OrganisationAccess> organisation_access(db::Connection& db, const std::string& user_id,
                                                      const std::string& organisation_id);
std::optional<ProjectAccess> project_access(db::Connection& db, const std::string& user_id,
                                            const std::string& organisation_id, const std::string& project_id);
// Through whichever of the user's organisations reaches the project (the host first).
std::optional<ProjectAccess> project_access(db::Connection& db, const std::string& user_id,
                                            const std::string& project_id);

// Request guards: 401 when signed out, 404 when the user has no access, 403 without the code.
OrganisationAccess require_organisation_member(App& app, const http::Request& req, const std::string& organisation_id);
OrganisationAccess require_organisation_permission(App& app, const http::Request& req,
                                                   const std::string& organisation_id, std::string_view code);
ProjectAccess require_project_member(App& app, const http::Request& req, const std::string& organisation_id,
                                     const std::string& project_id);
ProjectAccess require_project_member(App& app, const http::Request& req, const std::string& project_id);
ProjectAccess require_project_permission(App& app, const http::Request& req, const std::string& project_id,
                                         std::string_view code);
ProjectAccess require_project_permission(App& app, const http::Request& req, const std::string& organisation_id,
                                         const std::string& project_id, std::string_view code);
// 403 for any change to an archived project.
void require_not_archived(const ProjectAccess& access);

inline constexpr const char* kArchivedMessage = "This project is archived and read-only. New items cannot be created.";

}  // namespace vanoku::permissions
