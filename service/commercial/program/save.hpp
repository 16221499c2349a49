#pragma once
// Applying a save batch inside a transaction (the save route, and the import that replaces a
// program's tasks, write through it).
#include <map>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::program {

struct SaveInput {
  std::string program_id, project_id, user_id;
  std::string expected_updated_at;  // the program's updatedAt the batch was made against
  const boost::json::object& body;  // createdTasks, updatedTasks, deletedTaskIds, createdDependencies, deletedDependencyIds
  std::string summary{};            // put before the counts in the revision's summary
};
// A batch made against an older state of the program than it has now.
struct SaveConflict {};

struct SaveResult {
  std::string updated_at;
  std::int64_t revision = 0;
  std::map<std::string, std::string> client_id_map;
};
// Throws a ValidationError / HttpError for a faulty batch; the caller's transaction then rolls it
// back. A batch made against another updatedAt throws SaveConflict.
SaveResult apply_batch(db::Connection& tx, const SaveInput& in);

}  // namespace vanoku::program
