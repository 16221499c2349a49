// Serving the embedded UI: path normalisation, fallbacks to index.html, decompression.
#pragma once

#include <vanoku/asset_index.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vanoku::config {

// The table's entry for a path (without the leading '/'), or nullptr.
const assets::Entry* find_asset(const assets::Table& table, std::string_view path);

// The entry's bytes, decompressed; nullopt when the stored stream is damaged.
std::optional<std::string> decompress_asset(const assets::Table& table, const assets::Entry& entry);

// The request path as a table key: one trailing '/' dropped, percent-decoded (invalid
// UTF-8 replaced), an empty path meaning index.html, the leading '/' dropped.
std::string asset_key(std::string_view request_path);

// The content type for a served file, from its name and, failing that, its first bytes.
std::string content_type(std::string_view name, std::string_view bytes);

struct ServedAsset {
  std::string name;
  std::string content_type;
  std::string bytes;
};

using DebugLog = std::function<void(const std::string&)>;

// Answers a request for a path on the page origin. Missing paths fall back to path.html,
// path/index.html and index.html, logging each fallback; nullopt when index.html is missing too.
std::optional<ServedAsset> serve_asset(const assets::Table& table, std::string_view request_path, const DebugLog& log);

}  // namespace vanoku::config
