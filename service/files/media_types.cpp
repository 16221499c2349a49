/*
 * Parses MIME types by hand. valid_media_type walks the text as type, '/', subtype, then ';
 * name=value' pairs, rebuilding it in a normalised form and failing on anything else.
 * media_type_essence cuts that form at the first ';', and may_show_inline judges the result.
 * content_disposition builds a header value from a file name on its own.
 */
#include "files/media_types.hpp"

#include <cctype>
#include <cstdio>

namespace vanoku::files {
namespace {

// These are HTTP token characters, so separators such as '/', ';', '=', quotes and spaces end a
// token.
bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Consumes the longest run of token characters from the front of s; an empty result means s did
// not start with one.
std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_token_char(static_cast<unsigned char>(s[n]))) ++n;
  auto token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// This is checked against the raw text, before any trimming.
constexpr std::size_t kMaxLength = 255;

}  // namespace

std::optional<std::string> valid_media_type(std::string_view text) {
  if (text.size() > kMaxLength) return std::nullopt;
  std::string_view s = trim(text);
  auto type = take_token(s);
  if (type.empty() || s.empty() || s.front() != '/') return std::nullopt;
  s.remove_prefix(1);
  auto subtype = take_token(s);
  if (subtype.empty()) return std::nullopt;
  // Example: " Text/HTML ; Charset=utf-8" becomes "text/html; charset=utf-8", with names
  // lower-cased and values kept as written.
  std::string out = lower(type) + "/" + lower(subtype);
  for (;;) {
    s = trim(s);
    if (s.empty()) return out;
    if (s.front() != ';') return std::nullopt;
    s.remove_prefix(1);
    s = trim(s);
    auto name = take_token(s);
    if (name.empty() || s.empty() || s.front() != '=') return std::nullopt;
    s.remove_prefix(1);
    std::string value;
    if (!s.empty() && s.front() == '"') {
      // A quoted string of visible characters and spaces; escapes as HTTP allows.
      s.remove_prefix(1);
      // The quotes and any backslashes are kept, so the stored value reads exactly as a quoted
      // string would in a header.
      value = "\"";
      bool closed = false;
      while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.front());
        s.remove_prefix(1);
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (s.empty()) return std::nullopt;
          value += '\\';
          c = static_cast<unsigned char>(s.front());
          s.remove_prefix(1);
        }
        // This also applies to an escaped character, so a backslash cannot carry in a control or
        // non-ASCII byte.
        if (c < 0x20 || c == 0x7f || c >= 0x80) return std::nullopt;
        value += static_cast<char>(c);
      }
      if (!closed) return std::nullopt;
      value += '"';
    } else {
      value = std::string(take_token(s));
      if (value.empty()) return std::nullopt;
    }
    out += "; " + lower(name) + "=" + value;
  }
}

std::string media_type_essence(std::string_view text) {
  auto valid = valid_media_type(text);
  if (!valid) return {};
  // With no ';', find returns npos and substr takes the whole string.
  return valid->substr(0, valid->find(';'));
}

bool may_show_inline(std::string_view essence) {
  if (essence == "image/svg+xml") return false;
  return essence.starts_with("image/") || essence.starts_with("video/") || essence.starts_with("audio/") ||
         essence == "application/pdf" || essence == "text/plain";
}

std::string content_disposition(bool inline_view, std::string_view name) {
  std::string ascii, encoded;
  // In the quoted fallback, control characters, quotes, backslashes and non-ASCII bytes become
  // '_'. In the encoded form, every byte outside the unreserved set becomes %XX, including each
  // byte of a multi-byte UTF-8 character; a space, for example, becomes %20.
  for (unsigned char c : name) {
    ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
  }
  if (ascii.empty()) ascii = "file";
  return std::string(inline_view ? "inline" : "attachment") + "; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace vanoku::files
