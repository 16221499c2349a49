#pragma once
// Password hashes: Argon2id through libsodium (crypto_pwhash_str). Each hash takes 64 MiB and a
// noticeable time, so only a few run at once; the rest wait their turn.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vanoku::auth {
std::string hash_password(std::string_view password);
bool verify_password(std::string_view stored_hash, std::string_view password);
// Checks the password against the stored hash, or, when there is none (no such account, or an
// account without a password), against a dummy hash, so that the answer takes as long either way
// and its time does not tell whether the address has an account.
bool verify_password_or_dummy(const std::optional<std::string>& stored_hash, std::string_view password);
// Argon2 verifications run since the start (how the tests see that every sign-in pays for one).
std::uint64_t password_verifications();
}  // namespace vanoku::auth
