/*
 * Creates, stores and applies the HMAC-SHA-256 key that signs upload addresses. signer picks one
 * AddressSigner per key source: the hex key in the settings, or a key file under the data
 * directory. It caches that signer in a process-wide map guarded by a mutex. signed_query stamps
 * an absolute expiry and a signature onto a subject. verify recomputes the same MAC and compares
 * it in constant time. Both sides authenticate the text "subject\nexpires", so changing either
 * part of an address invalidates its signature.
 */
#include "files/signing.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "app.hpp"
#include "core/random.hpp"

namespace vanoku::files {
namespace {

std::string to_hex(const unsigned char* bytes, std::size_t n) {
  std::string out(n * 2, '0');
  // The length passed counts the NUL that sodium_bin2hex writes after the 2n digits; that NUL
  // lands in the string's own terminator slot.
  sodium_bin2hex(out.data(), out.size() + 1, bytes, n);
  return out;
}

std::string message(std::string_view subject, std::int64_t expires) {
  // For example, subject "part\nU\n3" with expiry 1000 is authenticated as "part\nU\n3\n1000".
  return std::string(subject) + '\n' + std::to_string(expires);
}

}  // namespace

AddressSigner AddressSigner::from_data_dir(const std::filesystem::path& data_dir) {
  auto dir = data_dir / "secrets";
  auto file = dir / "upload-signing.key";
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  std::string key;
  // A missing file leaves key empty, which the next check treats like a short key.
  if (std::ifstream in{file, std::ios::binary}) key.assign(std::istreambuf_iterator<char>(in), {});
  // A key shorter than the HMAC key size is replaced by a fresh random one. A longer key is kept
  // whole.
  if (key.size() < crypto_auth_hmacsha256_KEYBYTES) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium is unavailable");
    key.resize(crypto_auth_hmacsha256_KEYBYTES);
    randombytes_buf(key.data(), key.size());
    auto temp = file;
    temp += ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      ::chmod(temp.c_str(), 0600);
      out.write(key.data(), static_cast<std::streamsize>(key.size()));
      if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, file);
  }
  return AddressSigner(std::move(key));
}

std::string AddressSigner::sign(std::string_view subject, std::int64_t expires) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
  auto text = message(subject, expires);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return to_hex(mac, sizeof mac);
}

bool AddressSigner::verify(std::string_view subject, std::int64_t expires, std::string_view signature,
                           std::int64_t now) const {
  // An expiry equal to now still passes; one second later it does not.
  if (expires < now) return false;
  auto expected = sign(subject, expires);
  // The lengths are compared first because sodium_memcmp reads a fixed length from both sides.
  return signature.size() == expected.size() && sodium_memcmp(expected.data(), signature.data(), expected.size()) == 0;
}

// The key of the settings, which every instance of one service shares, or else the data folder's own.
const AddressSigner& signer(App& app) {
  static std::mutex mutex;
  // std::map nodes never move on insert, so references returned from here stay valid for the life
  // of the process.
  static std::map<std::string, AddressSigner> signers;
  std::lock_guard lock(mutex);
  const std::string& given = app.settings.signing_key;
  // The "dir:" and "key:" prefixes keep the two key sources apart. A given key is looked up by its
  // hash, so the map never holds the raw key as its index.
  std::string id = given.empty() ? "dir:" + app.settings.data_dir.string() : "key:" + core::sha256_hex(given);
  auto it = signers.find(id);
  if (it == signers.end()) {
    if (given.empty()) {
      it = signers.emplace(id, AddressSigner::from_data_dir(app.settings.data_dir)).first;
    } else {
      // Every two hex digits give one key byte, so 64 digits make a 32-byte key.
      std::string key(given.size() / 2, '\0');
      if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), given.data(), given.size(), nullptr,
                         nullptr, nullptr) != 0)
        throw std::invalid_argument("--signing-key needs 64 hexadecimal digits");
      it = signers.emplace(id, AddressSigner(std::move(key))).first;
    }
  }
  return it->second;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string signed_query(App& app, std::string_view subject, std::int64_t seconds) {
  // The expiry is absolute: now 1000 plus 900 seconds gives expires=1900.
  std::int64_t expires = unix_now() + seconds;
  return "?expires=" + std::to_string(expires) + "&signature=" + signer(app).sign(subject, expires);
}

}  // namespace vanoku::files
