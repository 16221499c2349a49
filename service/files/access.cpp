#include "files/access.hpp"

#include "app.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::files {
bool can_read(App& app, const std::string& user_id, const std::string& organisation_id,
              const std::optional<std::string>& project_id) {
  auto db = app.db->acquire();
  // Members of the project through any of their organisations (host or partner).
  if (project_id) return permissions::project_access(*db, user_id, *project_id).has_value();
  return permissions::organisation_access(*db, user_id, organisation_id).has_value();
}
}  // namespace vanoku::files
