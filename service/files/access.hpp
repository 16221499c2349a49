#pragma once
// Who may read, store and delete the files of a project or an organisation: holders of the
// documents codes (can_view_documents, can_upload_documents, can_delete_documents, in the
// project or, for organisation-level files, in the organisation). Files kept for the records of
// another module (a meeting's attachments) follow that module's code as well.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::files {

enum class FileAction { view, upload, remove };

// Throws 401 when signed out, 404 when the user cannot reach the project or organisation (nothing
// is revealed about other organisations' files), 403 without the code, and 403 for any change to
// an archived project. `organisation_id` is the one the user reaches the project through; for
// viewing, any of the user's organisations that reaches the project will do.
void require_file_permission(App& app, const http::Request& req, const std::string& organisation_id,
                             const std::optional<std::string>& project_id, std::string_view key, FileAction action);

}  // namespace vanoku::files
