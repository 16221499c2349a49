// A mail's uploaded files, or the register documents it refers to, as one ZIP made while it is
// sent; and the pictures pasted into mail bodies, stored through the files layer.
#include <algorithm>
#include <array>

#include "app.hpp"
#include "core/random.hpp"
#include "documents/mail/records.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "files/records.hpp"
#include "files/zip_stream.hpp"
#include "kit/access.hpp"

namespace vanoku::mail {

namespace {

constexpr const char* kMailProject = "SELECT id, project_id FROM mails WHERE id = $1";

// A ZIP of the mail's files of one kind: "local" (uploads) or "document-reference" (the register
// documents it refers to, at the revision sent).
http::Response download_zip(App& app, http::Request& req, std::string_view kind) {
  const auto& id = req.param("mailId");
  auto loaded = kit::load_by_id(app, req, kMailProject, id, "Mail not found", "can_view_mail");
  const auto& access = loaded.access;
  if (!app.db->query_one(sql::kVisibleMail, {id, access.project_id, req.require_user().id, access.organisation_id}))
    throw http::HttpError(404, "Mail not found");
  std::vector<std::string> given, keys;
  for (const auto& a : app.db->query(sql::kAttachmentFiles, {id})) {
    if (a.text("attachment_type") != kind || a.is_null("storage_key")) continue;
    if (!app.storage->size(a.text("storage_key"))) throw http::HttpError(404, "An attachment of the mail is missing.");
    given.push_back(attachment_file_name(a));
    keys.push_back(a.text("storage_key"));
  }
  if (keys.empty())
    throw http::HttpError(404, kind == "local" ? "The mail has no attached files." : "The mail refers to no register documents.");
  const auto names = files::archive_entry_names(given);
  std::vector<files::ZipEntry> entries;
  for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({names[i], keys[i], std::time(nullptr)});
  http::Response res;
  res.headers.set("Content-Type", "application/zip");
  // Unnamed: the page names the file after the mail and the reader's day.
  res.headers.set("Content-Disposition", "attachment");
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Cache-Control", "private, no-store");
  res.stream = std::make_shared<files::ZipStream>(*app.storage, std::move(entries));
  return res;
}

// The picture types a mail body may show.
constexpr std::array<std::string_view, 4> kImageTypes{"image/png", "image/jpeg", "image/gif", "image/webp"};

// POST /api/mail/images?projectId=&organisationId= with form part `file`: stored under the project's
// mail-images folder and read back through the stored-file address, which checks the reader's access.
http::Response store_image(App& app, http::Request& req) {
  req.require_user();
  auto project_id = req.query("projectId").value_or("");
  auto organisation_id = req.query("organisationId").value_or("");
  if (project_id.empty()) throw http::HttpError(400, "projectId is required.");
  // The picture's type is checked as it is stored; the record keeps it for serving.
  std::string key = "projects/" + project_id + "/mail-images/" + core::new_id();
  auto owner = files::require_file_owner(app, req, organisation_id, project_id, key, files::FileAction::upload);
  auto stored = files::store_request_file(app, req, key, owner, [](const std::string& type) {
    return std::find(kImageTypes.begin(), kImageTypes.end(), type) != kImageTypes.end();
  });
  stored["url"] = "/api/files/storage/" + key;
  return http::Response::json(200, stored);
}

}  // namespace

void register_download_routes(App& app) {
  app.router.get("/api/files/mail-attachments/download-all/{mailId}",
                 [&app](http::Request& req) { return download_zip(app, req, "local"); });
  app.router.get("/api/files/mail-attachments/download-documents/{mailId}",
                 [&app](http::Request& req) { return download_zip(app, req, "document-reference"); });
  app.router.post("/api/mail/images", [&app](http::Request& req) { return store_image(app, req); });
}

}  // namespace vanoku::mail
