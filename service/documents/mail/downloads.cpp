// A mail's uploaded files as one ZIP, made while it is sent.
#include "app.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "files/zip_stream.hpp"
#include "kit/access.hpp"

namespace vanoku::mail {

namespace {

constexpr const char* kMailProject = "SELECT id, project_id FROM mails WHERE id = $1";

http::Response download_all(App& app, http::Request& req) {
  const auto& id = req.param("mailId");
  auto loaded = kit::load_by_id(app, req, kMailProject, id, "Mail not found", "can_view_mail");
  const auto& access = loaded.access;
  if (!app.db->query_one(sql::kVisibleMail, {id, access.project_id, req.require_user().id, access.organisation_id}))
    throw http::HttpError(404, "Mail not found");
  std::vector<std::string> given, keys;
  for (const auto& a : app.db->query(sql::kAttachmentFiles, {id})) {
    if (a.text("attachment_type") != "local" || a.is_null("storage_key")) continue;
    if (!app.storage->size(a.text("storage_key"))) throw http::HttpError(404, "An attachment of the mail is missing.");
    given.push_back(a.text("name"));
    keys.push_back(a.text("storage_key"));
  }
  if (keys.empty()) throw http::HttpError(404, "The mail has no attached files.");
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

}  // namespace

void register_download_routes(App& app) {
  app.router.get("/api/files/mail-attachments/download-all/{mailId}", [&app](http::Request& req) { return download_all(app, req); });
}

}  // namespace vanoku::mail
