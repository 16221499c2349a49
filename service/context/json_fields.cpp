/*
 * Small helpers that turn database rows into JSON: null for absent text, an escaped LIKE pattern,
 * and a user summary read from the columns named in kUserColumns.
 */
#include "context/json_fields.hpp"

#include <cctype>

namespace vanoku::context {

boost::json::value nullable(const std::optional<std::string>& v) {
  if (!v) return nullptr;
  return boost::json::string(*v);
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Example: "50%_Off" becomes "%50\%\_off%". The compared column must be lower-cased too for
    // matching to ignore case.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

std::string display_name(const db::Row& row) {
  auto first = row.optional_text("user_first_name").value_or("");
  auto last = row.optional_text("user_last_name").value_or("");
  // Empty names count as missing, so a blank first name with the last name "Lee" gives "Lee".
  if (!first.empty() && !last.empty()) return first + " " + last;
  if (!first.empty()) return first;
  if (!last.empty()) return last;
  return row.text("user_email");
}

boost::json::object user_summary(const db::Row& row) {
  auto avatar = row.optional_text("user_avatar_url");
  // A stored URL wins. Otherwise a storage key becomes the avatar route, so the key "a/b.png"
  // gives "/api/settings/account/profile/avatar/a/b.png". With neither, the avatar is null.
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
