#pragma once
// The people of a project: every person of an organisation taking part who is a member of the
// project. Meetings offer them as attendees and distribution groups as members.
#include <string>

#include <boost/json/array.hpp>

#include "db/database.hpp"

namespace vanoku::directory {

// Rows {org_user_id, user_id, organisation_id, organisation_name, first_name, last_name, job_title},
// by organisation name, then first and last name.
db::Rows project_people(db::Connection& db, const std::string& project_id);

// "First Last", or whichever of the two is known, or "Unknown".
std::string person_name(const db::Row& person);

// The project's people by organisation: [{organisationId, organisationName, users: [{orgUserId,
// userId, firstName, lastName, name, jobTitle}]}].
boost::json::array people_by_organisation(db::Connection& db, const std::string& project_id);

}  // namespace vanoku::directory
