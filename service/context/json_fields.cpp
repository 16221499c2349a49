#include "context/json_fields.hpp"

#include <cctype>

namespace vanoku::context {

namespace {
std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}
}  // namespace

std::string str(const boost::json::object& body, std::string_view key) {
  auto it = body.find(key);
  if (it == body.end() || !it->value().is_string()) return {};
  return trim(it->value().as_string());
}

std::optional<std::string> opt_string(const boost::json::object& body, std::string_view key) {
  auto v = str(body, key);
  if (v.empty()) return std::nullopt;
  return v;
}

boost::json::value nullable(const std::optional<std::string>& v) {
  if (!v) return nullptr;
  return boost::json::string(*v);
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

std::string display_name(const db::Row& row) {
  auto first = row.optional_text("user_first_name").value_or("");
  auto last = row.optional_text("user_last_name").value_or("");
  if (!first.empty() && !last.empty()) return first + " " + last;
  if (!first.empty()) return first;
  if (!last.empty()) return last;
  return row.text("user_email");
}

boost::json::object user_summary(const db::Row& row) {
  auto avatar = row.optional_text("user_avatar_url");
  if (!avatar) {
    if (auto key = row.optional_text("user_avatar_storage_key"))
      avatar = "/api/settings/account/profile/avatar/" + *key;
  }
  return {{"userId", row.text("user_id")},
          {"email", row.text("user_email")},
          {"firstName", nullable(row.optional_text("user_first_name"))},
          {"lastName", nullable(row.optional_text("user_last_name"))},
          {"name", display_name(row)},
          {"avatarUrl", nullable(avatar)}};
}

}  // namespace vanoku::context
