#include "files/access.hpp"

#include "app.hpp"

namespace vanoku::files {
bool can_read(App& app, const std::string& user_id, const std::string& organisation_id,
              const std::optional<std::string>& project_id) {
  if (project_id)
    return app.db
        ->query_one(
            "SELECT 1 AS ok FROM project_members pm JOIN projects p ON p.id = pm.project_id"
            " WHERE pm.project_id = $1 AND pm.user_id = $2 AND p.organisation_id = $3",
            {*project_id, user_id, organisation_id})
        .has_value();
  return app.db
      ->query_one("SELECT 1 AS ok FROM organisation_members WHERE organisation_id = $1 AND user_id = $2",
                  {organisation_id, user_id})
      .has_value();
}
}  // namespace vanoku::files
