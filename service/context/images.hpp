#pragma once
// Pictures (logos, cover photos, avatars) received as form uploads and kept in the file store.
#include <string>

#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::context {

// Reads the `file` field of a multipart upload (PNG, JPEG, WebP or GIF, at most 5 MiB, checked by
// its first bytes) and stores it under `<prefix>/<new id>.<ext>`; returns the storage key.
std::string store_uploaded_image(App& app, const http::Request& req, const std::string& prefix);

// Serves a stored picture inline.
http::Response serve_image(App& app, const std::string& key);

}  // namespace vanoku::context
