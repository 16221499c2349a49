#pragma once
// Password hashes: Argon2id through libsodium (crypto_pwhash_str). Each hash takes 64 MiB and a
// noticeable time, so only a few run at once; the rest wait their turn.
#include <string>
#include <string_view>

namespace vanoku::auth {
std::string hash_password(std::string_view password);
bool verify_password(std::string_view stored_hash, std::string_view password);
}  // namespace vanoku::auth
