/*
 * Implements the request and reply types handlers work with: case-insensitive header fields,
 * percent-decoding, query and cookie parsing, and the Request helpers built on them. Request::json
 * gathers the body through read_body, whether it is held in memory or spooled to body_file, then
 * parses it and rejects anything but an object, and any text holding a NUL. user() calls the
 * load_user hook at most once and caches the result in mutable members, so a const Request can
 * still load lazily. Response::json and Response::text build finished replies with their
 * Content-Type set.
 */
#include "http/message.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <fstream>

namespace vanoku::http {
namespace {
bool iequals(std::string_view a, std::string_view b) {
  // Strings of different lengths are unequal without any character being looked at. The cast to
  // unsigned char keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
// Only spaces and tabs are stripped, so a CR stays. The result views the same buffer as the input.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
// Returns -1 for anything that is not a hex digit, in either case, so the caller can reject the
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Method::other and any unlisted value give "OTHER", which method_from_name never maps back.
std::string_view method_name(Method m) {
  switch (m) {
    case Method::get: return "GET";
    case Method::head: return "HEAD";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::del: return "DELETE";
    case Method::options: return "OPTIONS";
    default: return "OTHER";
  }
}

// The comparison is exact and case-sensitive: "get" or "OTHER" both give Method::other.
Method method_from_name(std::string_view n) {
  for (Method m : {Method::get, Method::head, Method::post, Method::put, Method::patch, Method::del, Method::options})
    if (method_name(m) == n) return m;
  return Method::other;
}

std::string_view Headers::get(std::string_view name) const {
  // With repeated names the first field in arrival order wins; the returned view points into
  // fields_ and is invalidated by a later set or add.
  for (const auto& [k, v] : fields_)
    if (iequals(k, name)) return v;
  return {};
}
bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return iequals(f.first, name); });
}
void Headers::set(std::string_view name, std::string value) {
  // Every field of this name, in any casing, is removed before appending, so the replaced field
  // moves to the end and takes the casing given here.
  std::erase_if(fields_, [&](const auto& f) { return iequals(f.first, name); });
  fields_.emplace_back(std::string(name), std::move(value));
}
void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

std::optional<std::string> percent_decode(std::string_view in, bool plus_is_space) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // A '%' needs two characters after it, so a truncated escape such as a trailing "%4" fails
      // the whole decode.
      if (i + 2 >= in.size()) return std::nullopt;
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%2F", hi is 2 and lo is 15, giving 47, the byte '/'. Any byte value, NUL included,
      // can come out.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  // Empty items ("a&&b") are skipped, an item without '=' gets an empty value, and an item whose
  // key or value fails to decode is dropped alone. Order and duplicates are kept: "x=1&&y" gives
  // (x,"1") and (y,"").
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    auto key = percent_decode(item.substr(0, eq), true);
    auto value = percent_decode(eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1), true);
    if (key && value) out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_cookies(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  // Items without '=' or starting with it are skipped, and values are not percent-decoded. `a=1;
  // b="x y"` gives (a,"1") and (b,"x y").
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view item = trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    auto eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view value = trim(item.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out.emplace_back(std::string(trim(item.substr(0, eq))), std::string(value));
  }
  return out;
}

std::optional<std::string> Request::query(std::string_view name) const {
  // Names compare exactly, and the first occurrence wins.
  for (const auto& [k, v] : query_params)
    if (k == name) return v;
  return std::nullopt;
}

bool Request::query_flag(std::string_view name) const {
  auto v = query(name);
  // Only exactly "true" or "1" count; "TRUE", "yes", an empty value or a missing parameter give
  // false.
  return v && (*v == "true" || *v == "1");
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  // The Cookie header is parsed again on every call.
  for (const auto& [k, v] : parse_cookies(headers.get("Cookie")))
    if (k == name) return v;
  return std::nullopt;
}

const std::string& Request::param(std::string_view name) const {
  auto it = params.find(name);
  // A std::logic_error is not an HttpError, so Router::handle answers it with a 500.
  if (it == params.end()) throw std::logic_error("route has no parameter " + std::string(name));
  return it->second;
}

std::string Request::content_type() const {
  std::string_view ct = headers.get("Content-Type");
  // Parameters after ';' are dropped: "Application/JSON; charset=utf-8" becomes
  // "application/json". A missing header gives "".
  ct = trim(ct.substr(0, ct.find(';')));
  std::string out(ct);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

namespace {
// The path of the first text (value or member name) holding a NUL character, such as
// "attendees[2].name". PostgreSQL cannot store NUL in text, so no database ever sees one.
std::optional<std::string> text_with_nul(const boost::json::value& v, const std::string& path) {
  if (v.is_string()) {
    if (v.get_string().find('\0') != boost::json::string::npos) return path;
  } else if (v.is_object()) {
    for (const auto& [key, member] : v.get_object()) {
      std::string inner = path.empty() ? std::string(key) : path + "." + std::string(key);
      // The key is tested before descending. At the top level there is no path to report for a bad
      // member name, hence the fixed text.
      if (key.find('\0') != std::string_view::npos) return path.empty() ? "(a member name)" : path;
      if (auto found = text_with_nul(member, inner)) return found;
    }
  } else if (v.is_array()) {
    std::size_t i = 0;
    for (const auto& item : v.get_array())
      if (auto found = text_with_nul(item, path + "[" + std::to_string(i++) + "]")) return found;
  }
  return std::nullopt;
}
}  // namespace

boost::json::object Request::json() const {
  std::string text;
  // A spooled body is still gathered whole into one string before parsing. An empty body fails the
  // parse and so gives the 400.
  read_body([&](std::string_view chunk) { text.append(chunk); });
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  // A malformed body and a valid array, string or number at the top level give the same 400. The
  // NUL check runs only after this, so the 400 comes first.
  if (ec || !v.is_object()) throw HttpError(400, "The request body is not a JSON object.");
  if (auto field = text_with_nul(v, ""))
    throw ValidationError({{*field, {"Text must not contain NUL characters."}}},
                          "Text must not contain NUL characters (" + *field + ").");
  return std::move(v.as_object());
}

void Request::read_body(const std::function<void(std::string_view)>& sink) const {
  // An in-memory body reaches the sink in one call, or in none when empty.
  if (body_file.empty()) {
    if (!body.empty()) sink(body);
    return;
  }
  std::ifstream in(body_file, std::ios::binary);
  std::vector<char> buf(64 * 1024);
  // The loop ends after a short read sets the stream's fail state. The partial last chunk is still
  // passed on, because gcount is checked first. A file that cannot be opened yields no chunks and
  // no error.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) sink(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  }
}

const CurrentUser* Request::user() const {
  if (!user_loaded_) {
    // The flag is set even without a hook, so a hook installed after the first call is never
    // called.
    user_loaded_ = true;
    if (load_user) user_ = load_user();
  }
  // The pointer refers into this Request and lives as long as it does.
  return user_ ? &*user_ : nullptr;
}

const CurrentUser& Request::require_user() const {
  const CurrentUser* u = user();
  if (!u) throw HttpError(401, "You are not signed in.");
  return *u;
}

Response Response::json(int status, const boost::json::value& value) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", "application/json");
  // The whole value is serialized at once into body.
  r.body = boost::json::serialize(value);
  return r;
}

Response Response::text(int status, std::string body, std::string content_type) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

}  // namespace vanoku::http
