#include "files/access.hpp"

#include "app.hpp"
#include "files/sql.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::files {
namespace {

const char* documents_code(FileAction action) {
  switch (action) {
    case FileAction::view: return "can_view_documents";
    case FileAction::upload: return "can_upload_documents";
    default: return "can_delete_documents";
  }
}

// Modules whose records keep files of their own: stored under projects/{projectId}/<folder>/ and,
// once attached, named by the module's attachment rows. Their people need no documents codes.
struct ModuleFiles {
  const char* folder;
  const char* attached;  // $1 the storage key, $2 the project; none when the module's codes are the documents ones
  const char* view;
  const char* upload;
  const char* remove;
};
constexpr ModuleFiles kModuleFiles[] = {
    // A meeting's attachments are added by whoever may see the meeting.
    {"meetings", sql::kMeetingAttachmentKey, "can_view_meetings", "can_view_meetings", "can_edit_meetings"},
    // The files of a review response are stored by the reviewer answering, read as documents.
    {"reviews", nullptr, "can_view_documents", "can_review_documents", "can_delete_documents"},
    // A contract's compliance documents are supplied by its contracted party as well as its host.
    {"contracts", sql::kContractDocumentKey, "can_view_contracts", "can_view_contracts", "can_edit_contracts"},
    // Pictures pasted into mail bodies are stored by whoever may send mail and shown to every reader.
    {"mail-images", nullptr, "can_view_mail", "can_send_mail", "can_send_mail"},
};

const char* module_code(const ModuleFiles& m, FileAction action) {
  return action == FileAction::view ? m.view : action == FileAction::upload ? m.upload : m.remove;
}

bool module_allows(db::Connection& db, const permissions::ProjectAccess& access, std::string_view key, FileAction action) {
  for (const auto& m : kModuleFiles) {
    if (!access.can(module_code(m, action))) continue;
    std::string folder = "projects/" + access.project_id + "/" + m.folder + "/";
    if (key.starts_with(folder)) return true;
    if (action != FileAction::upload && m.attached && db.query_one(m.attached, {std::string(key), access.project_id})) return true;
  }
  return false;
}

[[noreturn]] void refuse() { throw http::HttpError(403, "You don't have permission to do this."); }

}  // namespace

void require_file_permission(App& app, const http::Request& req, const std::string& organisation_id,
                             const std::optional<std::string>& project_id, std::string_view key, FileAction action) {
  const auto& user = req.require_user();
  auto db = app.db->acquire();
  if (project_id && !project_id->empty()) {
    auto access = action == FileAction::view ? permissions::project_access(*db, user.id, *project_id)
                                             : permissions::project_access(*db, user.id, organisation_id, *project_id);
    if (!access) throw http::HttpError(404, action == FileAction::view ? "File not found." : "Project not found");
    if (!access->can(documents_code(action)) && !module_allows(*db, *access, key, action)) refuse();
    if (action != FileAction::view) permissions::require_not_archived(*access);
    return;
  }
  auto access = permissions::organisation_access(*db, user.id, organisation_id);
  if (!access) throw http::HttpError(404, action == FileAction::view ? "File not found." : "Organisation not found");
  if (!access->can(documents_code(action))) refuse();
}

}  // namespace vanoku::files
