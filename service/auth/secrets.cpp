/*
 * Wraps libsodium for URL-safe Base64, six-digit codes, constant-time comparison and the PKCE S256
 * challenge, and percent-encodes by hand. Every function that calls libsodium runs ensure_sodium
 * first, so no caller has to initialise the library.
 */
#include "auth/secrets.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace vanoku::auth {

namespace {
void ensure_sodium() {
  // The function-local static runs sodium_init once, even across threads. If that fails, every
  // later call throws.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium failed to initialise");
}
}  // namespace

std::string base64url_encode(std::string_view bytes) {
  ensure_sodium();
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
  // sodium_base64_encoded_len counts a terminating zero, which the string does not keep.
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

bool base64url_decode(std::string_view text, std::string& out) {
  ensure_sodium();
  // Some issuers pad their Base64url; the padding carries nothing.
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Three bytes per four characters, plus slack for a partial group. For example, 22 characters
  // give a 19-byte buffer and decode to 16 bytes.
  std::vector<unsigned char> buf(text.size() * 3 / 4 + 3);
  size_t len = 0;
  // No characters are ignored, so any byte outside the alphabet fails. On failure `out` is left
  // untouched.
  if (sodium_base642bin(buf.data(), buf.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.assign(reinterpret_cast<const char*>(buf.data()), len);
  return true;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, so a space becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string six_digit_code() {
  ensure_sodium();
  // randombytes_uniform draws 0 to 999999 without modulo bias. Zero padding keeps six digits, so
  // 4217 becomes "004217".
  std::string code = std::to_string(randombytes_uniform(1000000));
  return std::string(6 - code.size(), '0') + code;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  ensure_sodium();
  if (a.size() != b.size()) return false;
  // Only the length can end the comparison early. Two empty texts are equal without calling
  // sodium_memcmp.
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string pkce_challenge(std::string_view verifier) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // The 32-byte digest encodes to 43 characters.
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace vanoku::auth
