#pragma once
#include <ostream>
#include <string>

#include "db/database.hpp"

namespace vanoku::core {
// Creates (or refreshes) the demo account, its organisation and a project, and prints the sign-in
// with a new random password. Running it again gives the account a new password.
struct DemoAccount {
  std::string user_id, organisation_id, project_id;
};
DemoAccount seed_demo(db::Database& db, std::ostream& out);
// A random password of 16 characters that the sign-in and sign-up forms accept as it is.
std::string demo_password();
}  // namespace vanoku::core
