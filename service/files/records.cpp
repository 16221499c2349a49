#include "files/records.hpp"

#include <algorithm>
#include <cctype>

#include "app.hpp"

namespace vanoku::files {

boost::json::object document_json(const db::Row& row) {
  auto opt = [&](const char* col) -> boost::json::value {
    if (auto v = row.optional_text(col)) return boost::json::value(*v);
    return nullptr;
  };
  return {
      {"id", row.text("id")},
      {"organisationId", row.text("organisation_id")},
      {"projectId", opt("project_id")},
      {"fileName", row.text("file_name")},
      {"storageKey", row.text("storage_key")},
      {"contentType", row.text("content_type")},
      {"contentLength", row.integer("content_length")},
      {"thumbnailStorageKey", opt("thumbnail_storage_key")},
      {"hasThumbnail", row.boolean("has_thumbnail")},
      {"thumbnailGeneratedAt", opt("thumbnail_generated_at")},
      {"dateCreated", row.text("date_created")},
  };
}

Owner require_file_owner(App& app, const http::Request& req, const std::string& organisation_id,
                         const std::optional<std::string>& project_id, std::string_view key, FileAction action) {
  if (organisation_id.empty()) throw http::HttpError(400, "organisationId is required.");
  bool in_project = project_id && !project_id->empty();
  require_file_permission(app, req, organisation_id, in_project ? project_id : std::nullopt, key, action);
  if (in_project) return {organisation_id, *project_id};
  return {organisation_id, std::nullopt};
}

void check_client_key(std::string_view key, const std::string& user_id) {
  if (!valid_storage_key(key)) throw http::HttpError(400, "Invalid storage key.");
  if (key.front() == '_') throw http::HttpError(400, "Invalid storage key.");
  constexpr std::string_view personal = "personal-documents/";
  if (key.starts_with(personal) && !key.substr(personal.size()).starts_with(user_id + "/"))
    throw http::HttpError(403, "You cannot store files under this key.");
}

void require_free_key(App& app, const std::string& key) {
  if (app.db->query_one("SELECT 1 AS taken FROM document_files WHERE storage_key = $1 OR thumbnail_storage_key = $1",
                        {key}) ||
      app.storage->size(key))
    throw http::HttpError(409, "A file is already stored under this key.");
}

void require_storage_room(App& app, const std::string& organisation_id, std::uint64_t adding,
                          const std::optional<std::string>& except_upload) {
  auto org = app.db->query_one("SELECT storage_limit_bytes FROM organisations WHERE id = $1", {organisation_id});
  if (!org) throw http::HttpError(404, "Organisation not found.");
  auto limit = org->optional_integer("storage_limit_bytes");
  if (!limit) return;
  auto kept = app.db->query_one(
      "SELECT CAST(COALESCE(SUM(content_length), 0) AS BIGINT) AS n FROM document_files WHERE organisation_id = $1", {organisation_id});
  auto pending = app.db->query_one(
      "SELECT CAST(COALESCE(SUM(file_size), 0) AS BIGINT) AS n FROM multipart_uploads WHERE organisation_id = $1 AND id <> $2",
      {organisation_id, except_upload.value_or("")});
  auto used = static_cast<std::uint64_t>(kept->integer("n") + pending->integer("n"));
  if (used + adding > static_cast<std::uint64_t>(*limit)) throw http::HttpError(403, "Storage limit exceeded");
}

std::string content_type_for(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> types[] = {
      {"ifc", "application/ifc"},
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"zip", "application/zip"},
      {"rar", "application/x-rar-compressed"},
  };
  for (const auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

void delete_document(App& app, const db::Row& record) {
  app.db->exec("DELETE FROM document_files WHERE id = $1", {record.text("id")});
  app.storage->remove(record.text("storage_key"));
  if (auto thumb = record.optional_text("thumbnail_storage_key")) app.storage->remove(*thumb);
}

}  // namespace vanoku::files
