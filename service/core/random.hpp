#pragma once
#include <string>
#include <string_view>

namespace vanoku::core {
// A record identifier: 21 characters of the URL-safe alphabet from a cryptographic source.
std::string new_id();
// `bytes` random bytes, base64url without padding (session tokens, passwords).
std::string random_token(std::size_t bytes = 32);
// SHA-256 of the input as lower-case hex (how secrets are stored).
std::string sha256_hex(std::string_view input);
}  // namespace vanoku::core
