#pragma once
// Document file records (one per stored file, whatever module stored it), the owner a client names
// for a new file, the keys clients may choose and the organisation's storage limit.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "db/database.hpp"
#include "files/access.hpp"
#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::files {

inline constexpr const char* kDocumentColumns =
    "id, organisation_id, project_id, file_name, storage_key, content_type, content_length, thumbnail_storage_key,"
    " has_thumbnail, thumbnail_generated_at, date_created";
boost::json::object document_json(const db::Row& row);

// The organisation (and project) a file belongs to, checked against the signed-in user for the
// action (files/access.hpp): the project (through that organisation) must not be archived.
struct Owner {
  std::string organisation_id;
  std::optional<std::string> project_id;
};
Owner require_file_owner(App& app, const http::Request& req, const std::string& organisation_id,
                         const std::optional<std::string>& project_id, std::string_view key, FileAction action);

// Streams the request's multipart part `file` into the store under `key` (which must be free) with
// its record for the owner; `accept`, when given, refuses content types it does not take (400).
// Answers {success, documentId, key, document}. Uploads of every module come through here (uploads.cpp).
boost::json::object store_request_file(App& app, http::Request& req, const std::string& key, const Owner& owner,
                                       const std::function<bool(const std::string&)>& accept);

// Keys a client may store under: valid, not service-owned (a first segment starting with "_") and
// not another person's personal documents. Throws a 400 otherwise.
void check_client_key(std::string_view key, const std::string& user_id);
// 409 when a record or an object already holds the key: a client never replaces another's file.
void require_free_key(App& app, const std::string& key);

// 403 "Storage limit exceeded" when the organisation would keep more than its limit after adding
// `adding` bytes (files kept plus uploads in progress).
void require_storage_room(App& app, const std::string& organisation_id, std::uint64_t adding,
                          const std::optional<std::string>& except_upload = std::nullopt);

// The MIME type for a file name's extension (case-insensitive), application/octet-stream otherwise.
std::string content_type_for(std::string_view file_name);

// Removes a record's object and thumbnail, then the record.
void delete_document(App& app, const db::Row& record);

}  // namespace vanoku::files
