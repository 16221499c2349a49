#pragma once
// Codes, comparisons and encodings of the sign-in flows (random tokens and hashes: core/random.hpp).
#include <string>
#include <string_view>

namespace vanoku::auth {

// A uniformly drawn six-digit code, "000000" to "999999".
std::string six_digit_code();

// Compares in time independent of where the texts differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// The S256 challenge of a PKCE code verifier.
std::string pkce_challenge(std::string_view verifier);

// Percent-encodes everything but the unreserved characters (query values, form bodies).
std::string percent_encode(std::string_view text);

std::string base64url_encode(std::string_view bytes);
// False when the text is not URL-safe Base64; otherwise `out` holds the bytes.
bool base64url_decode(std::string_view text, std::string& out);

}  // namespace vanoku::auth
