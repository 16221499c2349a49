#pragma once
// Distribution groups of a project: named lists of the project's people that mail, meetings and
// site messages offer as recipients. register_directory_routes (app.hpp) adds the endpoints.
#include <string>

#include <boost/json/array.hpp>

#include "db/database.hpp"

namespace vanoku::directory {

// The project's groups by name, each {id, name, description, projectId, organisationId, members,
// memberCount, dateCreated}; a member is {id, organisationUserId, userId, firstName, lastName,
// avatarStorageKey, user: {email}}.
boost::json::array distribution_groups(db::Connection& db, const std::string& project_id);

}  // namespace vanoku::directory
