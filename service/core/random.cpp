/*
 * Draws identifiers and tokens from libsodium and hashes secrets with SHA-256. Each entry point
 * first makes sure libsodium is initialised, once per process, through a function-local static.
 */
#include "core/random.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace vanoku::core {
namespace {
struct SodiumInit {
  SodiumInit() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  }
};
void ensure_sodium() { static SodiumInit once; }
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
}  // namespace

std::string new_id() {
  ensure_sodium();
  std::string id(21, ' ');
  // randombytes_uniform avoids modulo bias; 21 symbols of 6 bits each carry 126 random bits.
  for (auto& c : id) c = kAlphabet[randombytes_uniform(64)];
  return id;
}

std::string random_token(std::size_t bytes) {
  ensure_sodium();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts the terminating nul, so the string is cut at it: 32 bytes give 43
  // characters, and 12 give 16.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string sha256_hex(std::string_view input) {
  ensure_sodium();
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}
}  // namespace vanoku::core
