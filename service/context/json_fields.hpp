#pragma once
// Nullable JSON text, LIKE patterns and the user records the context endpoints share. Bodies are read
// with kit::Form (kit/validate.hpp).
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::context {

boost::json::value nullable(const std::optional<std::string>& v);
// A LIKE pattern matching the lower-cased text anywhere, its wildcards escaped (use ESCAPE '\\').
std::string like_pattern(std::string_view text);

// The columns of `users u` that user_summary and user_record read.
inline constexpr const char* kUserColumns =
    "u.id AS user_id, u.email AS user_email, u.first_name AS user_first_name, u.last_name AS user_last_name, "
    "u.avatar_url AS user_avatar_url, u.avatar_storage_key AS user_avatar_storage_key";

// {userId, email, firstName, lastName, name, avatarUrl}
boost::json::object user_summary(const db::Row& row);
// "First Last", else whichever exists, else the e-mail address.
std::string display_name(const db::Row& row);

}  // namespace vanoku::context
