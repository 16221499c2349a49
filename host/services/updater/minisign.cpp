/*
 * Parses minisign public keys and checks detached minisign signatures with libsodium. file_text
 * turns either kind of input into the text of a minisign file, whether given plainly or in Base64,
 * and lines_of splits that text. PublicKey::parse keeps the 8-byte key id and the 32-byte Ed25519
 * key. verify_file matches the signature's key id, verifies either the file's bytes or their
 * BLAKE2b-512 digest, then verifies the global signature that binds the signature to its trusted
 * comment.
 */
#include "services/updater/minisign.hpp"

#include "services/base64.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vanoku::updater {
namespace {

// Signature and key files may wrap their Base64 lines.
std::optional<std::string> base64_decode(std::string_view text) { return services::base64_decode(text, " \r\n\t"); }

// Splits on \n and drops one trailing \r per line, so CRLF files parse, and a final newline adds
// no empty line. Example: "a\r\nb\n" gives {"a", "b"}.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Text that is not itself a minisign file is read as Base64 of one.
std::string file_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  // Leading blanks are skipped first so that pasted text still starts with its untrusted comment.
  // When Base64 decoding fails or does not yield such a file, the stripped text is returned
  // unchanged, which covers a bare key line.
  if (text.substr(0, untrusted_prefix.size()) == untrusted_prefix) return std::string(text);
  if (auto decoded = base64_decode(text); decoded && decoded->starts_with(untrusted_prefix)) return *decoded;
  return std::string(text);
}

// sodium_init may be called repeatedly; only a negative result is a failure.
void ensure_sodium() {
  if (sodium_init() < 0) throw SignatureError("the signature library could not start");
}

}  // namespace

// In a whole key file the key is on the second line; otherwise the text itself is taken as the key
// line. The decoded key must be 42 bytes: a 2-byte algorithm tag that must be "Ed", the 8-byte id
// at offset 2, and the 32-byte key at offset 10.
PublicKey PublicKey::parse(std::string_view text) {
  ensure_sodium();
  std::string file = file_text(text);
  std::string_view line = file;
  if (file.starts_with(untrusted_prefix)) {
    auto lines = lines_of(file);
    if (lines.size() < 2) throw SignatureError("the update public key is incomplete");
    line = lines[1];
  }
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
    throw SignatureError("the update public key is not a minisign public key");
  PublicKey k;
  std::memcpy(k.id.data(), bytes->data() + 2, 8);
  std::memcpy(k.key.data(), bytes->data() + 10, 32);
  return k;
}

// The required line layout is: untrusted comment, signature, trusted comment, global signature.
// The signature decodes to 74 bytes: a 2-byte algorithm tag, the 8-byte key id, and the 64-byte
// signature from offset 10. An "ED" tag means the file's hash was signed; "Ed" means its raw bytes
// were.
void verify_file(const std::filesystem::path& path, std::string_view signature, const PublicKey& key) {
  ensure_sodium();
  std::string file = file_text(signature);
  auto lines = lines_of(file);
  if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    throw SignatureError("the update signature is malformed");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    throw SignatureError("the update signature is malformed");
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0) throw SignatureError("the update signature uses an unknown algorithm");
  // The key id is checked before the file is read, so a wrong key gets its own message instead of
  // a generic mismatch.
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0)
    throw SignatureError("the update was signed with a different key than the one this program trusts");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  std::ifstream in(path, std::ios::binary);
  if (!in) throw SignatureError("the downloaded update cannot be read");
  bool matches = false;
  // The hashed form streams the file in 64 KiB chunks into an unkeyed BLAKE2b with 64-byte output,
  // so memory stays flat for large archives. The raw form reads the whole file into memory.
  if (prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> chunk(1 << 16);
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (in.gcount() > 0)
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    matches = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.key.data()) == 0;
  } else {
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    matches = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(content.data()),
                                          content.size(), key.key.data()) == 0;
  }
  if (!matches) throw SignatureError("the update's signature does not match the downloaded file");

  // The global signature covers the 64 signature bytes followed by the comment text after its
  // prefix. Editing the comment, or pairing the comment with another signature, therefore fails
  // here even after the file check has passed.
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment += lines[2].substr(trusted_prefix.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    throw SignatureError("the update signature's trusted comment does not match");
}

}  // namespace vanoku::updater
