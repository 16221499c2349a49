// Reading stored files: GET /api/files/storage/{key} (and mail attachments under
// /api/files/mail-attachments/), for members of the file's project (or of its organisation for
// organisation-level files). Streams from the store, with single byte ranges. Thumbnails are read
// through the same address with their own key.
#include <charconv>

#include "app.hpp"
#include "files/access.hpp"
#include "files/media_types.hpp"
#include "files/records.hpp"
#include "files/routes.hpp"
#include "files/sql.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
namespace {

struct ByteRange {
  std::uint64_t first, last;  // inclusive
};

// Parses a single "bytes=a-b", "bytes=a-" or "bytes=-n" against the size. nullopt: not satisfiable.
// A header that is not a single byte range is ignored (the whole file is sent), as HTTP allows.
std::optional<std::optional<ByteRange>> parse_range(std::string_view h, std::uint64_t size) {
  using R = std::optional<std::optional<ByteRange>>;
  const R whole_file{std::in_place};  // not a usable single range: answer with the whole file
  if (!h.starts_with("bytes=")) return whole_file;
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return whole_file;
  auto dash = h.find('-');
  if (dash == std::string_view::npos) return whole_file;
  auto num = [](std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
  };
  std::uint64_t a = 0, b = 0;
  std::string_view left = h.substr(0, dash), right = h.substr(dash + 1);
  if (left.empty()) {  // suffix: the last n bytes
    if (!num(right, b)) return whole_file;
    if (b == 0 || size == 0) return std::nullopt;
    return R{ByteRange{b >= size ? 0 : size - b, size - 1}};
  }
  if (!num(left, a)) return whole_file;
  if (right.empty())
    b = size ? size - 1 : 0;
  else if (!num(right, b) || b < a)
    return whole_file;
  if (a >= size) return std::nullopt;
  if (b >= size) b = size - 1;
  return R{ByteRange{a, b}};
}

http::Response serve_stored_file(App& app, http::Request& req, const std::string& key) {
  req.require_user();
  if (!files::valid_storage_key(key)) return http::fail(400, "Invalid storage key.");
  // A file or the thumbnail of one.
  auto record = app.db->query_one(files::sql::kFileOrThumbnail, {key});
  if (!record) return http::fail(404, "File not found.");
  // Another organisation's file answers as a missing one.
  files::require_file_permission(app, req, record->text("organisation_id"), record->optional_text("project_id"),
                                 record->text("storage_key"), files::FileAction::view);
  auto size = app.storage->size(key);
  if (!size) return http::fail(404, "File not found.");

  bool thumbnail = record->text("storage_key") != key;
  // Rows stored before types were checked may hold anything: such a file is served as bytes.
  std::string type = thumbnail ? "image/jpeg"
                               : files::valid_media_type(record->text("content_type")).value_or("application/octet-stream");
  bool shown = files::may_show_inline(files::media_type_essence(type));
  http::Response res;
  res.headers.set("Content-Type", type);
  res.headers.set("Accept-Ranges", "bytes");
  res.headers.set("Content-Disposition",
                  files::content_disposition(shown && (req.query_flag("preview") || thumbnail),
                                             thumbnail ? "thumbnail.jpg" : record->text("file_name")));
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Cache-Control", "private, no-cache");
  // Whatever a browser could run as a page of ours is never shown inline, and sandboxed if opened.
  if (!shown) res.headers.set("Content-Security-Policy", "sandbox");

  std::uint64_t first = 0, length = *size;
  if (auto range_header = req.header("Range"); !range_header.empty()) {
    auto range = parse_range(range_header, *size);
    if (!range) {
      res.status = 416;
      res.headers.set("Content-Range", "bytes */" + std::to_string(*size));
      res.headers.set("Content-Type", "application/json");
      res.body = R"({"success":false,"error":"Requested range not satisfiable."})";
      return res;
    }
    if (*range) {
      first = (*range)->first;
      length = (*range)->last - first + 1;
      res.status = 206;
      res.headers.set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string((*range)->last) + "/" +
                                           std::to_string(*size));
    }
  }
  res.stream = app.storage->open(key, first, length);
  if (!res.stream) return http::fail(404, "File not found.");
  return res;
}

// GET /api/files/documents?organisationId=&projectId=: the stored files of a project (or the
// organisation-level files of an organisation), newest first.
http::Response list_documents(App& app, http::Request& req) {
  std::string organisation_id = req.query("organisationId").value_or("");
  auto project_id = req.query("projectId");
  db::Rows rows;
  if (project_id && !project_id->empty()) {
    permissions::require_project_permission(app, req, organisation_id, *project_id, "can_view_documents");
    rows = app.db->query(files::sql::kProjectDocuments, {*project_id});
  } else {
    permissions::require_organisation_permission(app, req, organisation_id, "can_view_documents");
    rows = app.db->query(files::sql::kOrganisationDocuments, {organisation_id});
  }
  boost::json::array data;
  for (const auto& row : rows) data.push_back(files::document_json(row));
  return http::ok({{"documents", std::move(data)}});
}

}  // namespace

void register_files_routes(App& app) {
  app.router.get("/api/files/storage/{*key}",
                 [&app](http::Request& req) { return serve_stored_file(app, req, req.param("key")); });
  // Mail attachments are addressed without their first key segment.
  app.router.get("/api/files/mail-attachments/{*rest}", [&app](http::Request& req) {
    return serve_stored_file(app, req, "mail-attachments/" + req.param("rest"));
  });
  app.router.get("/api/files/documents", [&app](http::Request& req) { return list_documents(app, req); });
  files::register_upload_routes(app);
  files::register_reference_routes(app);
}

}  // namespace vanoku
