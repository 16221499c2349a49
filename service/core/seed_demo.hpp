#pragma once
#include <ostream>

#include "db/database.hpp"

namespace vanoku::core {
// Creates (or refreshes) the demo account, its organisation and a project, and prints the sign-in
// with a new random password. Running it again gives the account a new password.
void seed_demo(db::Database& db, std::ostream& out);
}  // namespace vanoku::core
