#pragma once
// Each user's notification choices: an object of categories, each an object of event keys with
// true or false; a missing key counts as true.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace vanoku::context {

// The users among the people of `project_id` who switched off every one of `events` of
// `category` (their e-mails of that module are off).
std::set<std::string> users_opted_out(db::Connection& db, const std::string& project_id, std::string_view category,
                                      const std::vector<std::string>& events);

}  // namespace vanoku::context
