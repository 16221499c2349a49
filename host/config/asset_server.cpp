/*
 * Turns a request path on the page origin into a decoded embedded asset. serve_asset normalises
 * the path with asset_key and looks it up with find_asset. On a miss it falls back through .html,
 * /index.html and index.html. It then Brotli-decompresses the entry and types it by extension or
 * leading bytes; HTML is also passed through UTF-8 repair. Every function here is stateless and
 * only reads the table.
 */
#include "config/asset_server.hpp"

#include <brotli/decode.h>

#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace vanoku::config {

const assets::Entry* find_asset(const assets::Table& table, std::string_view path) {
  // An empty table or an empty path returns nullptr before any hashing or indexing.
  if (table.file_count == 0 || path.empty()) return nullptr;
  const auto p = assets::probe(assets::hash_path(path), table.bucket_count, table.entry_count);
  // The bucket's two displacement values sit side by side at bucket*2 and bucket*2+1, and together
  // with the probe they pick one slot.
  const auto s = assets::slot(p, table.displacements[p.bucket * 2], table.displacements[p.bucket * 2 + 1], table.entry_count);
  const auto& e = table.entries[s];
  // A slot is computed for any input, so a path that is not in the table still lands on some
  // entry; comparing the stored name is what rejects it.
  if (std::string_view(table.names + e.name_offset, e.name_size) != path) return nullptr;
  return &e;
}

std::optional<std::string> decompress_asset(const assets::Table& table, const assets::Entry& entry) {
  // The output is sized to the recorded raw size up front. A stream that decodes to more fails
  // inside the decoder, and one that decodes to less is caught by the size check.
  std::string out(entry.raw_size, '\0');
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(entry.data_size, table.blob + entry.data_offset, &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != entry.raw_size) return std::nullopt;
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds check means a sequence cut off at the end of the string yields 0.
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // Follows the well-formed UTF-8 ranges: C0, C1 and F5 and above never start a sequence. After E0
  // the next byte must be at least A0, after ED at most 9F, after F0 at least 90, and after F4 at
  // most 8F. For example, C3 A9 gives 2 and C3 41 gives 0.
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (auto n = utf8_sequence(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Each byte that starts no valid sequence becomes one U+FFFD, and the scan resumes at the
      // next byte. For example, "a\xFFb" becomes a, U+FFFD, b.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string asset_key(std::string_view path) {
  // Only one trailing slash is dropped, so "/docs//" keeps one slash and looks up "docs/".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded;
  decoded.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    int hi, lo;
    // A '%' is decoded only when two hex digits follow it, and i + 2 < size checks that the second
    // one exists. Otherwise the '%' is kept as it is: "%4" stays "%4", while "%41" becomes "A".
    if (path[i] == '%' && i + 2 < path.size() && (hi = hex_value(path[i + 1])) >= 0 && (lo = hex_value(path[i + 2])) >= 0) {
      decoded.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  // Decoding can produce bytes that are not UTF-8, such as "%FF", which turns into U+FFFD here.
  decoded = replace_invalid_utf8(decoded);
  // A path that is empty after decoding means index.html; "/" gets here because its slash was
  // dropped above.
  if (decoded.empty()) return "index.html";
  // Only one leading slash is removed, so "//a" looks up "/a".
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string content_type(std::string_view name, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> by_extension{{
      {".html", "text/html"},          {".htm", "text/html"},
      {".js", "text/javascript"},      {".mjs", "text/javascript"},
      {".cjs", "text/javascript"},     {".css", "text/css"},
      {".json", "application/json"},   {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},       {".png", "image/png"},
      {".jpg", "image/jpeg"},          {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},           {".webp", "image/webp"},
      {".avif", "image/avif"},         {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},        {".woff", "font/woff"},
      {".ttf", "font/ttf"},            {".otf", "font/otf"},
      {".wasm", "application/wasm"},   {".pdf", "application/pdf"},
      {".txt", "text/plain"},          {".csv", "text/csv"},
      {".xml", "application/xml"},     {".ftl", "text/plain"},
      {".mp4", "video/mp4"},           {".webm", "video/webm"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".lottie", "application/zip"},  {".zip", "application/zip"},
  }};
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  // The dot must come after the last slash, so "dir.v2/file" has no extension and goes on to byte
  // sniffing.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(name.substr(dot));
    // Extensions match case-insensitively, so "LOGO.PNG" is typed image/png.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : by_extension)
      if (e == ext) return std::string(type);
  }
  // The leading-byte checks run only when the name gave no known type. Bytes shorter than a
  // signature simply fail that check.
  auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF8")) return "image/gif";
  if (starts("%PDF-")) return "application/pdf";
  // Built with an explicit length because the signature starts with a NUL byte, where a plain
  // literal would end.
  if (starts(std::string_view("\0asm", 4))) return "application/wasm";
  if (starts("<!DOCTYPE html") || starts("<!doctype html") || starts("<html")) return "text/html";
  if (starts("<svg") || starts("<?xml")) return "image/svg+xml";
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const assets::Table& table, std::string_view request_path, const DebugLog& log) {
  std::string name = asset_key(request_path);
  const assets::Entry* entry = find_asset(table, name);
  if (!entry) {
    // Candidates are tried in this order: "about" tries "about.html", then "about/index.html",
    // then "index.html". The first hit replaces name, so the content type and the HTML repair
    // follow the file actually served.
    const std::array<std::string, 3> candidates{name + ".html", name + "/index.html", "index.html"};
    std::string missing = name;
    for (const auto& candidate : candidates) {
      // Each log line names what was missing at the previous step and the candidate now being
      // tried.
      if (log) log("asset " + missing + " not found; trying " + candidate);
      if ((entry = find_asset(table, candidate))) {
        name = candidate;
        break;
      }
      missing = candidate;
    }
  }
  if (!entry) {
    // Reached only when the last candidate, index.html, is missing as well.
    if (log) log("asset not found: index.html");
    return std::nullopt;
  }
  auto bytes = decompress_asset(table, *entry);
  if (!bytes) {
    if (log) log("asset " + name + " is damaged");
    return std::nullopt;
  }
  // HTML is served unchanged: no content security policy is configured, so no nonces are added.
  auto type = content_type(name, *bytes);
  // The type is taken from the bytes before repair. Only names ending in .html are repaired, not
  // .htm files or HTML found by sniffing.
  if (ends_with(name, ".html")) *bytes = replace_invalid_utf8(*bytes);
  return ServedAsset{std::move(name), std::move(type), std::move(*bytes)};
}

}  // namespace vanoku::config
