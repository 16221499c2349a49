#pragma once
// Who may read a stored file: members of its project, or of its organisation when it has no project.
#include <optional>
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::files {
bool can_read(App& app, const std::string& user_id, const std::string& organisation_id,
              const std::optional<std::string>& project_id);
}  // namespace vanoku::files
