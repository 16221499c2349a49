// Storing files: one-request uploads streamed from the request into the store, uploads in parts
// through signed part addresses (completed by joining the parts, or aborted), deleting, and the
// signed addresses of personal documents.
#include <boost/json.hpp>

#include <cctype>
#include <cstdio>
#include <map>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "files/media_types.hpp"
#include "files/records.hpp"
#include "files/signing.hpp"
#include "files/sql.hpp"
#include "files/thumbnails.hpp"
#include "http/multipart.hpp"
#include "kit/validate.hpp"

namespace vanoku::files {
namespace {

namespace json = boost::json;

// This lifetime sets both the upload row's expires_at and the expiry signed into each part
// address.
constexpr std::int64_t kUploadLifetime = 24 * 3600;  // seconds a multipart upload and its addresses live
// This is how long a personal-document upload address stays valid.
constexpr std::int64_t kPersonalLifetime = 15 * 60;
constexpr std::int64_t kMaxParts = 10000;

// The members of the bodies, named as sent (the messages read "fileSize must be a whole number.").
// Texts are taken as sent: a key is never trimmed into another one.
kit::Rule member_rule(const char* name) { return {.label = name, .end = "."}; }
// Each label names the member as the client sent it, so messages read for example "fileSize must
// be a whole number."
const kit::Rule kKey = member_rule("key"), kOrganisationId = member_rule("organisationId"),
                kProjectId = member_rule("projectId"), kContentType = member_rule("contentType"),
                kFileName = member_rule("fileName"), kUploadId = member_rule("uploadId"), kEtag = member_rule("etag"),
                kFileSize = member_rule("fileSize"), kPartCount = member_rule("partCount"),
                kPartNumber = member_rule("partNumber"), kContentLength = member_rule("contentLength");

// A number the body must hold, checked in its turn among the route's other checks.
std::int64_t required(const std::optional<std::int64_t>& number, const kit::Rule& rule) {
  // An absent or non-integer member gives 400 with the rule's label, such as "partCount must be a
  // whole number."
  if (!number) throw http::HttpError(400, rule.label + " must be a whole number" + rule.end);
  return *number;
}

std::optional<std::string> given(std::string text) {
  // An empty text counts as absent, so an empty projectId means the file belongs to no project.
  if (text.empty()) return std::nullopt;
  return text;
}

// A content type a client names for a file: a MIME type, or nothing (then the name decides).
std::string checked_content_type(std::string_view text) {
  // An empty text means no type was named, and the caller then derives the type from the file
  // name.
  if (text.empty()) return {};
  auto type = valid_media_type(text);
  if (!type) throw http::ValidationError({{"contentType", {"Content type must be a MIME type such as application/pdf."}}});
  return *type;
}

std::string part_key(const std::string& upload_id, std::int64_t part_number) {
  // Upload U, part 3 maps to "_multipart/U/3"; remove_upload and compose use the same keys.
  return "_multipart/" + upload_id + "/" + std::to_string(part_number);
}

std::string part_subject(const std::string& upload_id, std::int64_t part_number) {
  // The leading "part" keeps these subjects apart from personal ones, so a signature for one kind
  // never verifies as the other.
  return "part\n" + upload_id + "\n" + std::to_string(part_number);
}

// The expiry and signature of a signed address; 403 unless they hold for the subject now.
void require_signed(App& app, const http::Request& req, std::string_view subject) {
  auto expires = req.query("expires");
  auto signature = req.query("signature");
  std::int64_t when = 0;
  try {
    // An unparsable expiry leaves when at 0, which verify rejects as expired.
    if (expires) when = std::stoll(*expires);
  } catch (...) {
  }
  if (!expires || !signature || !signer(app).verify(subject, when, *signature, unix_now()))
    throw http::HttpError(403, "This upload address is not valid or has expired.");
}

json::object reply_with_document(App& app, const std::string& document_id) {
  auto row = app.db->query_one(sql::kDocumentById, {document_id});
  // This is called only after the record is written, and the reply carries the stored key and the
  // record's JSON.
  return {{"success", true}, {"documentId", document_id}, {"key", row->text("storage_key")}, {"document", document_json(*row)}};
}

std::string insert_record(App& app, const Owner& owner, const std::string& file_name, const std::string& key,
                          const std::string& content_type, std::uint64_t length, const std::string& user_id) {
  std::string id = core::new_id();
  try {
    app.db->exec(sql::kInsertDocument, {id, owner.organisation_id, owner.project_id, file_name, key, content_type, length,
                                        user_id, core::now_text()});
  } catch (const db::UniqueViolation&) {
    throw http::HttpError(409, "A file is already stored under this key.");
  }
  return id;
}

}  // namespace

json::object store_request_file(App& app, http::Request& req, const std::string& key, const Owner& owner,
                                const std::function<bool(const std::string&)>& accept) {
  const auto& user = req.require_user();
  auto boundary = http::multipart_boundary(req.header("Content-Type"));
  if (!boundary) throw http::HttpError(400, "Send the file as multipart form data.");
  // Room and the key are checked against the whole request body before any byte is read; the body
  // size includes the form's framing.
  require_storage_room(app, owner.organisation_id, req.body_size);
  require_free_key(app, key);

  // The record is written first so that the key is held while the bytes stream into the store;
  // any failure removes it again and an unfinished object never becomes visible.
  std::optional<std::string> document_id;
  std::unique_ptr<ObjectWriter> writer;
  bool file_seen = false, in_file = false, committed = false;
  // The query's type is validated before parsing, so a bad type fails before any record or object
  // exists.
  std::string query_type = checked_content_type(req.query("contentType").value_or(""));
  try {
    http::MultipartParser parser(*boundary, {
        .on_part = [&](const http::MultipartPart& p) {
          // Only the first part named "file" is stored; bytes of all other parts are dropped.
          in_file = p.name == "file" && !file_seen;
          if (!in_file) return;
          file_seen = true;
          // Without a file name, the key's last segment is used: "a/b/report.pdf" gives
          // "report.pdf", and a key with no slash is used whole.
          std::string name = p.filename.empty() ? key.substr(key.rfind('/') + 1) : p.filename;
          auto part_type = valid_media_type(p.content_type);
          // The type is chosen in this order: the query's, then the part's own unless it is
          // application/octet-stream, then one derived from the name.
          std::string type = !query_type.empty()                                            ? query_type
                             : part_type && *part_type != "application/octet-stream" ? *part_type
                                                                                       : content_type_for(name);
          // The caller's filter runs before the record is written.
          if (accept && !accept(type)) throw http::HttpError(400, "This kind of file cannot be stored here.");
          // The record is inserted with length 0 and only then is the writer opened. A key already
          // taken therefore fails before any bytes are stored.
          document_id = insert_record(app, owner, name, key, type, 0, user.id);
          writer = app.storage->writer(key);
        },
        .on_data = [&](std::string_view bytes) {
          if (in_file) writer->write(bytes);
        },
        .on_part_end = [&] { in_file = false; },
    });
    req.read_body([&](std::string_view chunk) { parser.feed(chunk); });
    parser.finish();
    if (!file_seen) throw http::HttpError(400, "The form has no file part named \"file\".");
    // The object becomes visible only after the whole body has been parsed.
    writer->commit();
    committed = true;
    // The length recorded is the number of bytes actually written, not the request's size.
    app.db->exec(sql::kSetLength, {writer->size(), *document_id});
  } catch (...) {
    // Resetting the writer first makes an uncommitted writer discard its data before the record
    // goes.
    writer.reset();
    // If the commit succeeded but a later step failed, the visible object is removed again.
    if (committed) app.storage->remove(key);
    if (document_id) app.db->exec(sql::kDeleteDocument, {*document_id});
    try {
      // The error is rethrown: a MultipartError becomes 400, and every other error passes on
      // unchanged.
      throw;
    } catch (const http::MultipartError&) {
      throw http::HttpError(400, "The upload was not complete.");
    }
  }
  make_document_thumbnail(app, *document_id);
  return reply_with_document(app, *document_id);
}

namespace {

// POST /api/files/storage?key=&contentType=&projectId=&organisationId= with form part `file`.
http::Response store_upload(App& app, http::Request& req) {
  const auto& user = req.require_user();
  std::string key = req.query("key").value_or("");
  check_client_key(key, user.id);
  // Ownership and the upload permission are settled before any bytes are read.
  Owner owner = require_file_owner(app, req, req.query("organisationId").value_or(""), req.query("projectId"), key,
                                   FileAction::upload);
  return http::Response::json(200, store_request_file(app, req, key, owner, nullptr));
}

// Expired uploads that were never completed: their parts are removed with them.
// The record goes first, so a part still arriving finds its upload gone and takes its own bytes away
// again; then every part the upload could have, stored or not.
void remove_upload(App& app, const std::string& upload_id, std::int64_t part_count) {
  app.db->exec(sql::kDeleteUpload, {upload_id});
  // Every part number from 1 to part_count is removed whether or not it arrived; removing an
  // absent object just returns false.
  for (std::int64_t n = 1; n <= part_count; ++n) app.storage->remove(part_key(upload_id, n));
  app.storage->remove("_multipart/" + upload_id);  // the folder, once empty
}

void sweep_expired_uploads(App& app) {
  // Sweeping runs each time a multipart upload starts.
  for (const auto& r : app.db->query(sql::kExpiredUploads, {core::now_text()}))
    remove_upload(app, r.text("id"), r.integer("part_count"));
}

// POST /api/files/presigned-multipart-url
http::Response start_multipart(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  std::string key = form.exact_text("key", kKey);
  auto organisation_id = form.exact_text("organisationId", kOrganisationId);
  auto project_id = given(form.exact_text("projectId", kProjectId));
  auto file_size = form.whole_number("fileSize", kFileSize), part_count = form.whole_number("partCount", kPartCount);
  auto named_type = form.exact_text("contentType", kContentType);
  form.done();
  check_client_key(key, user.id);
  Owner owner = require_file_owner(app, req, organisation_id, project_id, key, FileAction::upload);
  std::int64_t size = required(file_size, kFileSize), parts = required(part_count, kPartCount);
  if (size < 1) throw http::HttpError(400, "fileSize must be positive.");
  // partCount may not exceed fileSize, so every part holds at least one byte: 3 bytes in 5 parts
  // is rejected.
  if (parts < 1 || parts > kMaxParts || parts > size)
    throw http::HttpError(400, "partCount must be between 1 and " + std::to_string(kMaxParts) + ".");
  // The largest part is the ceiling of size/parts and must fit one request body. For example,
  // 104,857,600 bytes in 3 parts gives 34,952,534.
  if ((size + parts - 1) / parts > static_cast<std::int64_t>(app.settings.max_upload_body))
    throw http::HttpError(400, "The parts are too large; send more of them.");
  // Expired uploads are swept before the checks, so their reserved file_size no longer counts as
  // pending bytes.
  sweep_expired_uploads(app);
  require_free_key(app, key);
  require_storage_room(app, owner.organisation_id, static_cast<std::uint64_t>(size));
  std::string content_type = checked_content_type(named_type);
  if (content_type.empty()) content_type = content_type_for(key);

  std::string id = core::new_id();
  // The row's file_size reserves room for the whole upload until it completes or is removed.
  app.db->exec(sql::kInsertUpload, {id, key, owner.organisation_id, owner.project_id, user.id, content_type, size, parts,
                                    core::text_after_seconds(kUploadLifetime), core::now_text()});
  json::array addresses;
  // Each part gets its own signed address naming this upload and part number.
  for (std::int64_t n = 1; n <= parts; ++n)
    addresses.push_back({{"partNumber", n},
                         {"presignedUrl", "/api/files/multipart/" + id + "/" + std::to_string(n) +
                                              signed_query(app, part_subject(id, n), kUploadLifetime)}});
  return http::Response::json(200, json::object{{"success", true}, {"uploadId", id}, {"key", key}, {"parts", std::move(addresses)}});
}

// PUT /api/files/multipart/{uploadId}/{partNumber}?expires=&signature= with the part's bytes.
// The signed address is the authority: it names one part of one upload.
http::Response receive_part(App& app, http::Request& req) {
  const std::string& upload_id = req.param("uploadId");
  std::int64_t part_number = 0;
  try {
    part_number = std::stoll(req.param("partNumber"));
  } catch (...) {
    // A part number that is not a number answers 404, like an unknown route.
    throw http::HttpError(404, "Not found");
  }
  // The signature is checked before any database lookup.
  require_signed(app, req, part_subject(upload_id, part_number));
  auto upload = app.db->query_one(sql::kUploadLife, {upload_id});
  // An upload past its expiry that has not been swept yet is treated as gone.
  if (!upload || upload->text("expires_at") < core::now_text()) throw http::HttpError(404, "This upload no longer exists.");
  if (part_number < 1 || part_number > upload->integer("part_count")) throw http::HttpError(400, "No such part.");

  std::string key = part_key(upload_id, part_number);
  // The body arrives either in memory or as a spooled file; put_file moves the file in when it
  // can.
  if (req.body_file.empty())
    app.storage->put(key, req.body);
  else
    app.storage->put_file(key, req.body_file);
  // The part is recorded only while its upload lives; an upload aborted while this part arrived
  // takes the part with it.
  std::string etag = core::random_token(16);
  bool live = false;
  try {
    app.db->transaction([&](db::Connection& tx) {
      // On PostgreSQL the row is held until commit, so an abort waits for this part and then removes it.
      live = tx.query_one(tx.dialect() == db::Dialect::postgres ? sql::kUploadLiveHeld : sql::kUploadLive, {upload_id})
                 .has_value();
      if (!live) return;
      // A resent part replaces the earlier row, just as its bytes replaced the earlier object.
      tx.exec(sql::kDeletePart, {upload_id, part_number});
      // The size recorded is the request's body size, and completion adds these up.
      tx.exec(sql::kInsertPart, {upload_id, part_number, etag, req.body_size});
    });
  } catch (...) {
    // Any database failure removes the bytes just stored before the error propagates.
    app.storage->remove(key);
    throw;
  }
  if (!live) {
    // The upload was aborted or removed while the part arrived, so its bytes are removed and the
    // client gets 404.
    app.storage->remove(key);
    throw http::HttpError(404, "This upload no longer exists.");
  }
  auto res = http::Response::json(200, json::object{{"success", true}});
  res.headers.set("ETag", "\"" + etag + "\"");
  // Without this header, browser scripts on another origin could not read the ETag they must send
  // back at completion.
  res.headers.set("Access-Control-Expose-Headers", "ETag");
  return res;
}

std::optional<db::Row> own_upload(App& app, const std::string& upload_id, const std::string& user_id) {
  // The query matches the user too, so another user's upload looks the same as a missing one.
  return app.db->query_one(sql::kOwnUpload, {upload_id, user_id});
}

std::string unquoted(std::string s) {
  // For example, W/"abc" becomes abc, and "abc" becomes abc.
  if (s.starts_with("W/")) s.erase(0, 2);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// POST /api/files/complete-multipart-upload
http::Response complete_multipart(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  std::string upload_id = form.exact_text("uploadId", kUploadId), key = form.exact_text("key", kKey);
  std::string named_name = form.exact_text("fileName", kFileName);
  std::string named_type = form.exact_text("contentType", kContentType);
  auto content_length = form.whole_number("contentLength", kContentLength);
  auto listed = form.list("parts", {.label = "parts", .end = "."});
  form.done();
  auto upload = own_upload(app, upload_id, user.id);
  if (!upload) throw http::HttpError(404, "This upload no longer exists.");
  if (key != upload->text("storage_key")) throw http::HttpError(400, "The key does not match the upload.");
  // Ownership is checked again at completion, against the organisation and project stored with the
  // upload.
  Owner owner = require_file_owner(app, req, upload->text("organisation_id"), upload->optional_text("project_id"),
                                   upload->text("storage_key"), FileAction::upload);

  // Every part, in order, each with the tag its upload answered.
  std::map<std::int64_t, std::pair<std::string, std::int64_t>> stored;
  for (const auto& r : app.db->query(sql::kUploadParts, {upload_id}))
    stored[r.integer("part_number")] = {r.text("etag"), r.integer("size")};
  if (!listed) throw http::HttpError(400, "parts is required.");
  std::int64_t count = upload->integer("part_count"), total = 0;
  // The list must name exactly part_count entries, neither fewer nor more.
  if (static_cast<std::int64_t>(listed->size()) != count)
    throw http::HttpError(400, "Every part of the upload must be listed.");
  std::vector<std::string> keys;
  std::int64_t expected_number = 1;
  for (const auto& v : *listed) {
    if (!v.is_object()) throw http::HttpError(400, "Each part needs partNumber and etag.");
    kit::Form part(v.as_object());
    auto number = part.whole_number("partNumber", kPartNumber);
    std::string etag = unquoted(part.exact_text("etag", kEtag));
    part.done();
    std::int64_t n = required(number, kPartNumber);
    auto it = stored.find(n);
    // Numbers must run 1, 2, 3… in order, each with its stored tag. Listing part 2 first fails at
    // once with "Part 2 was not received as listed."
    if (n != expected_number || etag.empty() || it == stored.end() || it->second.first != etag)
      throw http::HttpError(400, "Part " + std::to_string(n) + " was not received as listed.");
    // The total adds the sizes recorded when the parts arrived, not figures from the client.
    total += it->second.second;
    keys.push_back(part_key(upload_id, n));
    ++expected_number;
  }
  if (total != upload->integer("file_size")) throw http::HttpError(400, "The parts do not add up to the file's size.");
  if (content_length && *content_length != total)
    throw http::HttpError(400, "The parts do not add up to the file's size.");
  // This upload's id is passed so its own reservation is left out of the pending count.
  require_storage_room(app, owner.organisation_id, 0, upload_id);

  std::string file_name = named_name;
  if (file_name.empty()) file_name = key.substr(key.rfind('/') + 1);
  std::string content_type = checked_content_type(named_type);
  // Without a named type, the type stored when the upload started is used if still valid, else
  // application/octet-stream.
  if (content_type.empty()) content_type = valid_media_type(upload->text("content_type")).value_or("application/octet-stream");
  // An object already under the key fails before any record is written.
  if (app.storage->size(key)) throw http::HttpError(409, "A file is already stored under this key.");
  // The record holds the key before the parts are joined. If compose throws, the record is deleted
  // and the parts stay for a retry or the sweep.
  std::string document_id = insert_record(app, owner, file_name, key, content_type, static_cast<std::uint64_t>(total), user.id);
  try {
    app.storage->compose(key, keys);
  } catch (...) {
    app.db->exec(sql::kDeleteDocument, {document_id});
    throw;
  }
  // The parts and the upload row are removed only after the object is complete.
  remove_upload(app, upload_id, upload->integer("part_count"));
  make_document_thumbnail(app, document_id);
  return http::Response::json(200, reply_with_document(app, document_id));
}

// POST /api/files/abort-multipart-upload
http::Response abort_multipart(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto upload_id = form.exact_text("uploadId", kUploadId);
  form.done();
  auto upload = own_upload(app, upload_id, user.id);
  if (!upload) throw http::HttpError(404, "This upload no longer exists.");
  remove_upload(app, upload->text("id"), upload->integer("part_count"));
  return http::ok({});
}

// DELETE /api/files/storage?key=
http::Response delete_stored(App& app, http::Request& req) {
  const auto& user = req.require_user();
  std::string key = req.query("key").value_or("");
  // The key is validated before it reaches the database.
  if (!valid_storage_key(key)) throw http::HttpError(400, "Invalid storage key.");
  auto record = app.db->query_one(sql::kDocumentByKey, {key});
  if (!record) throw http::HttpError(404, "File not found.");
  require_file_owner(app, req, record->text("organisation_id"), record->optional_text("project_id"), key,
                     FileAction::remove);
  (void)user;
  delete_document(app, *record);
  return http::ok({});
}

std::string personal_subject(const std::string& key) { return "personal\n" + key; }

// POST /api/files/personal-presigned-url: an address to PUT one of the user's own documents.
http::Response personal_address(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  std::string key = form.exact_text("key", kKey);
  form.done();
  // Only keys under personal-documents/<own user id>/ can get an address.
  if (!key.starts_with("personal-documents/" + user.id + "/")) throw http::HttpError(403, "You cannot store files under this key.");
  check_client_key(key, user.id);
  if (app.storage->size(key)) throw http::HttpError(409, "A file is already stored under this key.");
  std::string path = "/api/files/personal/";
  // Everything except letters, digits, "-", ".", "_", "~" and "/" is percent-encoded; a space
  // becomes %20.
  for (unsigned char c : key) {
    if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      path += static_cast<char>(c);
    } else {
      // This holds "%XX" plus its NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      path += buf;
    }
  }
  return http::ok({{"url", path + signed_query(app, personal_subject(key), kPersonalLifetime)}});
}

// PUT /api/files/personal/{*key}?expires=&signature=
http::Response receive_personal(App& app, http::Request& req) {
  const std::string& key = req.param("key");
  // The signature covers this exact key, so an address writes only the key it was made for, until
  // its expiry.
  require_signed(app, req, personal_subject(key));
  if (!valid_storage_key(key)) throw http::HttpError(400, "Invalid storage key.");
  if (req.body_file.empty())
    app.storage->put(key, req.body);
  else
    app.storage->put_file(key, req.body_file);
  return http::ok({});
}

}  // namespace

bool is_signed_upload_address(App& app, const http::Request& req) {
  // This returns true only for a PUT whose path and query form a valid signed part or personal
  // address. It parses the path itself and turns the 403 into false.
  if (req.method != http::Method::put) return false;
  auto signed_for = [&](std::string_view subject) {
    try {
      require_signed(app, req, subject);
      return true;
    } catch (const http::HttpError&) {
      return false;
    }
  };
  constexpr std::string_view parts = "/api/files/multipart/", personal = "/api/files/personal/";
  std::string_view path = req.path;
  if (path.starts_with(parts)) {
    path.remove_prefix(parts.size());
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return false;
    // The upload id is percent-decoded before the subject is built; a malformed encoding gives no
    // id, hence false.
    auto upload_id = http::percent_decode(path.substr(0, slash));
    std::int64_t n = 0;
    try {
      std::size_t used = 0;
      n = std::stoll(std::string(path.substr(slash + 1)), &used);
      // Trailing text after the number is rejected: "3x" gives false rather than part 3.
      if (used != path.size() - slash - 1) return false;
    } catch (...) {
      return false;
    }
    return upload_id && signed_for(part_subject(*upload_id, n));
  }
  if (path.starts_with(personal)) {
    auto key = http::percent_decode(path.substr(personal.size()));
    return key && signed_for(personal_subject(*key));
  }
  return false;
}

void register_upload_routes(App& app) {
  app.router.post("/api/files/storage", [&app](http::Request& req) { return store_upload(app, req); });
  app.router.del("/api/files/storage", [&app](http::Request& req) { return delete_stored(app, req); });
  app.router.post("/api/files/presigned-multipart-url", [&app](http::Request& req) { return start_multipart(app, req); });
  app.router.upload(http::Method::put, "/api/files/multipart/{uploadId}/{partNumber}",
                    [&app](http::Request& req) { return receive_part(app, req); });
  app.router.post("/api/files/complete-multipart-upload", [&app](http::Request& req) { return complete_multipart(app, req); });
  app.router.post("/api/files/abort-multipart-upload", [&app](http::Request& req) { return abort_multipart(app, req); });
  app.router.post("/api/files/personal-presigned-url", [&app](http::Request& req) { return personal_address(app, req); });
  app.router.upload(http::Method::put, "/api/files/personal/{*key}",
                    [&app](http::Request& req) { return receive_personal(app, req); });
}

}  // namespace vanoku::files
