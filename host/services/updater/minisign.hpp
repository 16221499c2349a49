// minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash), checked with libsodium.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace vanoku::updater {

struct SignatureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};

  // Accepts the key line alone, a whole public-key file, or that file in Base64. Throws SignatureError.
  static PublicKey parse(std::string_view text);
};

// Checks a file against a signature (the signature file's text, or that text in Base64): the key
// must be the one that signed, the signature must match the file, and the trusted comment's
// global signature must match. Throws SignatureError when anything does not.
void verify_file(const std::filesystem::path& file, std::string_view signature, const PublicKey& key);

}  // namespace vanoku::updater
