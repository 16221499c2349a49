/*
 * Helpers for the file endpoints. They shape a document row as JSON, check a file's owner and
 * whether a key may be used, enforce an organisation's storage limit, guess a content type from a
 * name, and delete a document with its stored objects. The checks report failure by throwing
 * http::HttpError with the reply status, so a handler can call them in turn.
 */
#include "files/records.hpp"

#include <algorithm>
#include <cctype>

#include "app.hpp"
#include "files/sql.hpp"
#include "kit/rows.hpp"

namespace vanoku::files {

namespace {
// Maps each JSON field name to its column, marking which columns may be null or are integer or
// boolean.
const kit::RowShape kDocumentShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"projectId", "project_id", kit::nullable},
    {"fileName", "file_name"},
    {"storageKey", "storage_key"},
    {"contentType", "content_type"},
    {"contentLength", "content_length", kit::integer},
    {"thumbnailStorageKey", "thumbnail_storage_key", kit::nullable},
    {"hasThumbnail", "has_thumbnail", kit::boolean},
    {"thumbnailGeneratedAt", "thumbnail_generated_at", kit::nullable},
    {"dateCreated", "date_created"},
};
}  // namespace

boost::json::object document_json(const db::Row& row) { return kit::to_json(row, kDocumentShape); }

Owner require_file_owner(App& app, const http::Request& req, const std::string& organisation_id,
                         const std::optional<std::string>& project_id, std::string_view key, FileAction action) {
  if (organisation_id.empty()) throw http::HttpError(400, "organisationId is required.");
  bool in_project = project_id && !project_id->empty();
  // An empty project id is passed on as none, so the organisation's own codes decide; the returned
  // Owner follows the same rule.
  require_file_permission(app, req, organisation_id, in_project ? project_id : std::nullopt, key, action);
  if (in_project) return {organisation_id, *project_id};
  return {organisation_id, std::nullopt};
}

void check_client_key(std::string_view key, const std::string& user_id) {
  if (!valid_storage_key(key)) throw http::HttpError(400, "Invalid storage key.");
  if (key.front() == '_') throw http::HttpError(400, "Invalid storage key.");
  constexpr std::string_view personal = "personal-documents/";
  // Example: for user u1, personal-documents/u1/a.pdf passes, while personal-documents/u2/a.pdf
  // and personal-documents/u1x/a.pdf are refused, because the trailing '/' is part of the match.
  if (key.starts_with(personal) && !key.substr(personal.size()).starts_with(user_id + "/"))
    throw http::HttpError(403, "You cannot store files under this key.");
}

void require_free_key(App& app, const std::string& key) {
  // A key counts as taken if a record names it or the store already holds an object under it, even
  // one with no record.
  if (app.db->query_one(sql::kKeyTaken, {key}) ||
      app.storage->size(key))
    throw http::HttpError(409, "A file is already stored under this key.");
}

void require_storage_room(App& app, const std::string& organisation_id, std::uint64_t adding,
                          const std::optional<std::string>& except_upload) {
  auto org = app.db->query_one(sql::kStorageLimit, {organisation_id});
  if (!org) throw http::HttpError(404, "Organisation not found.");
  auto limit = org->optional_integer("storage_limit_bytes");
  // With no limit set, any amount may be stored.
  if (!limit) return;
  auto kept = app.db->query_one(sql::kBytesKept, {organisation_id});
  // Bytes of pending uploads count as used, except those of except_upload when it is given.
  auto pending = app.db->query_one(sql::kBytesPending, {organisation_id, except_upload.value_or("")});
  auto used = static_cast<std::uint64_t>(kept->integer("n") + pending->integer("n"));
  // Example: with a limit of 1000, 700 kept and 200 pending, adding 100 is allowed but adding 101
  // is refused.
  if (used + adding > static_cast<std::uint64_t>(*limit)) throw http::HttpError(403, "Storage limit exceeded");
}

std::string content_type_for(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(file_name.substr(dot + 1));
  // Case is ignored, so report.PDF maps to application/pdf; a name without a dot, or with an
  // unlisted extension, gets application/octet-stream.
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
  app.db->exec(sql::kDeleteDocument, {record.text("id")});
  app.storage->remove(record.text("storage_key"));
  if (auto thumb = record.optional_text("thumbnail_storage_key")) app.storage->remove(*thumb);
}

}  // namespace vanoku::files
