// A person's own documents (licences, qualifications, certificates). The file is sent first to a
// signed address under personal-documents/{user id}/ (files/uploads.cpp); the record then names it.
// Only the owner lists, downloads or deletes them: to anyone else they do not exist.
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "files/media_types.hpp"
#include "files/storage.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// Both document reads share this column list. The trailing space lets each query append its WHERE
// clause directly.
constexpr const char* kColumns =
    "SELECT id, user_id, display_name, file_key, file_name, file_size, mime_type, category, created_at, updated_at "
    "FROM user_personal_documents ";
// Newest first. Documents created at the same moment fall back to display-name order.
const std::string kOwnDocuments = std::string(kColumns) + "WHERE user_id = $1 ORDER BY created_at DESC, display_name";
// Matching on both id and user_id means another user's document and an unknown id give the same
// result: no row.
const std::string kOwnDocument = std::string(kColumns) + "WHERE id = $1 AND user_id = $2";
// Looks across every user's records, so a second record naming the same stored file is refused
// whoever holds the first.
constexpr const char* kKeyTaken = "SELECT id FROM user_personal_documents WHERE file_key = $1";
// created_at and updated_at both take $9, so a new record starts with equal timestamps.
constexpr const char* kInsert =
    "INSERT INTO user_personal_documents (id, user_id, display_name, file_key, file_name, file_size, mime_type, "
    "category, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9)";
// The user_id condition keeps the delete to the owner's row, on top of the check own_document has
// already made.
constexpr const char* kDelete = "DELETE FROM user_personal_documents WHERE id = $1 AND user_id = $2";
}  // namespace sql

// Maps the camelCase JSON names to columns. file_size and mime_type are marked nullable because
// stored rows may hold null there.
const kit::RowShape kDocumentShape{{"id", "id"},
                                   {"userId", "user_id"},
                                   {"displayName", "display_name"},
                                   {"fileKey", "file_key"},
                                   {"fileName", "file_name"},
                                   {"fileSize", "file_size", kit::nullable_integer},
                                   {"mimeType", "mime_type", kit::nullable},
                                   {"category", "category"},
                                   {"createdAt", "created_at"},
                                   {"updatedAt", "updated_at"}};

// Passed to the form as the max for display names and file names.
constexpr std::size_t kMaxDisplayName = 200;
constexpr std::size_t kMaxFileName = 255;

// Lists only the caller's documents and echoes the caller's id back as userId.
http::Response list_documents(App& app, http::Request& req) {
  const auto& user = req.require_user();
  json::array out;
  for (const auto& r : app.db->query(sql::kOwnDocuments, {user.id})) out.push_back(kit::to_json(r, kDocumentShape));
  return http::ok({{"documents", std::move(out)}, {"userId", user.id}});
}

// POST {fileKey, fileName, displayName, fileSize, mimeType, category}: the record of a file already sent.
http::Response add_document(App& app, http::Request& req) {
  const auto& user = req.require_user();
  const auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto key = form.required_text("fileKey", {.label = "File key"});
  auto file_name = form.required_text("fileName", {.label = "File name", .max = kMaxFileName});
  auto display_name = form.required_text("displayName", {.label = "Display name", .max = kMaxDisplayName});
  auto size = form.whole_number("fileSize", {.label = "File size"});
  auto mime = form.text("mimeType", {.label = "Type"});
  // A missing category becomes "other". A value outside the four listed is left to the form's
  // choice check.
  auto category =
      form.choice("category", {.label = "Category"}, {"license", "qualification", "certificate", "other"}).value_or("other");
  // fileSize is only checked for sign when it was sent. A mimeType that valid_media_type rejects
  // is recorded as a field fault rather than stored.
  if (size && *size < 0) form.fault("fileSize", "File size cannot be negative.");
  if (mime && !files::valid_media_type(*mime)) form.fault("mimeType", "Type is not a media type.");
  // Field checks are settled here, before any storage or database work is done.
  form.done();
  // The key must be the caller's own, and the file must be there.
  if (!key.starts_with("personal-documents/" + user.id + "/") || !files::valid_storage_key(key))
    throw http::HttpError(403, "You cannot keep files under this key.");
  // The size recorded is the one storage reports, not the fileSize the client sent. If no object
  // exists there is no size, and the request gets a 400.
  auto stored = app.storage->size(key);
  if (!stored) throw http::HttpError(400, "The file has not been uploaded.");
  // A duplicate key gives 409 instead of a second record.
  if (app.db->query_one(sql::kKeyTaken, {key})) throw http::HttpError(409, "This file already has a record.");
  const auto id = core::new_id();
  // Null is stored for mime_type when none was sent.
  app.db->exec(sql::kInsert, {id, user.id, display_name, key, file_name, static_cast<std::int64_t>(*stored),
                              mime ? db::Value(*mime) : db::Value(nullptr), category, core::now_text()});
  // The new record is read back through the owner query, so the response has the same shape as a
  // list entry.
  return http::ok({{"document", kit::to_json(*app.db->query_one(sql::kOwnDocument, {id, user.id}), kDocumentShape)}});
}

// Used by both delete and download. It loads document {id} only if the caller owns it; otherwise
// it answers 404, the same answer whether the id is unknown or belongs to someone else.
db::Row own_document(App& app, const http::Request& req) {
  const auto& user = req.require_user();
  auto row = app.db->query_one(sql::kOwnDocument, {req.param("id"), user.id});
  if (!row) throw http::HttpError(404, "Document not found");
  return *row;
}

http::Response delete_document(App& app, http::Request& req) {
  auto row = own_document(app, req);
  // The record row goes first, then the stored file is removed.
  app.db->exec(sql::kDelete, {row.text("id"), row.text("user_id")});
  app.storage->remove(row.text("file_key"));
  return http::ok();
}

http::Response download_document(App& app, http::Request& req) {
  auto row = own_document(app, req);
  const auto key = row.text("file_key");
  // Checked before any headers are built, so a record whose file is gone answers 404 instead of an
  // empty body.
  auto size = app.storage->size(key);
  if (!size) return http::fail(404, "File not found.");
  // A stored type that is absent or fails validation falls back to application/octet-stream.
  auto type = files::valid_media_type(row.optional_text("mime_type").value_or("")).value_or("application/octet-stream");
  // The inline decision is made on the type's essence, so parameters such as a charset do not
  // affect it.
  const bool shown = files::may_show_inline(files::media_type_essence(type));
  http::Response res;
  res.headers.set("Content-Type", type);
  // The first argument is true only when the type may be shown inline and the request carries the
  // preview flag. The stored file_name is the name offered.
  res.headers.set("Content-Disposition", files::content_disposition(shown && req.query_flag("preview"), row.text("file_name")));
  // nosniff holds browsers to the declared Content-Type.
  res.headers.set("X-Content-Type-Options", "nosniff");
  // "private, no-cache" keeps shared caches from storing the owner's file.
  res.headers.set("Cache-Control", "private, no-cache");
  // Types not allowed inline also get a sandbox policy, so a browser rendering one gets no script
  // or same-origin access.
  if (!shown) res.headers.set("Content-Security-Policy", "sandbox");
  // Streams the whole object, from offset 0 for the size found above.
  res.stream = app.storage->open(key, 0, *size);
  // The object can disappear between the size check and the open; that case also answers 404.
  if (!res.stream) return http::fail(404, "File not found.");
  return res;
}

}  // namespace

// All four routes share the base path. The {id} segment is what own_document reads through
// req.param("id").
void register_personal_document_routes(App& app) {
  const std::string base = "/api/settings/account/personal-documents";
  app.router.get(base, [&app](http::Request& req) { return list_documents(app, req); });
  app.router.post(base, [&app](http::Request& req) { return add_document(app, req); });
  app.router.del(base + "/{id}", [&app](http::Request& req) { return delete_document(app, req); });
  app.router.get(base + "/{id}/download", [&app](http::Request& req) { return download_document(app, req); });
}

}  // namespace vanoku::context
