#pragma once
// Input rules of the sign-in forms, checked again by the service whatever the page did.
#include <optional>
#include <string>
#include <string_view>

#include "kit/validate.hpp"

namespace vanoku::auth {

// Trimmed and lower-cased, the form every address is stored and looked up in.
std::string normalise_email(std::string_view email);

bool is_valid_email(std::string_view email);

// The first password rule the text breaks, as the message shown under the field.
// `require_special` is false for the reset form, which asks for four rules only. The service also
// refuses passwords longer than 128 characters.
std::optional<std::string> password_problem(std::string_view password, bool require_special = true);

// The page to return to after signing in, as the bodies of the sign-in forms name it.
inline const kit::Rule kReturnTo{.label = "Return page"};

// An in-app path that is safe to send a browser to: anything that is not a plain
// absolute path (another origin, a protocol-relative or script address) becomes "/".
std::string clean_return_to(std::string_view return_to);

// An IANA zone name such as "Australia/Sydney" or "UTC".
bool is_valid_time_zone_name(std::string_view zone);

}  // namespace vanoku::auth
