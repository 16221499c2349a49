#pragma once
// Upload addresses handed to clients: each lets its holder PUT exactly one thing (one part of one
// upload, or one personal document) until it expires. The address carries its expiry and an
// HMAC-SHA-256 over what it allows, keyed with the service's signing key, so a leaked or edited
// address cannot write anywhere else.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vanoku {
struct App;
}

namespace vanoku::files {

class AddressSigner {
 public:
  explicit AddressSigner(std::string key) : key_(std::move(key)) {}
  // The key kept in <data-dir>/secrets/upload-signing.key, made on first use (readable by the
  // service's user only). Every instance that serves the same store must hold the same file.
  static AddressSigner from_data_dir(const std::filesystem::path& data_dir);

  // Lower-case hex of the HMAC over the subject and the expiry (seconds since 1970).
  std::string sign(std::string_view subject, std::int64_t expires) const;
  bool verify(std::string_view subject, std::int64_t expires, std::string_view signature, std::int64_t now) const;

 private:
  std::string key_;
};

// The signer of the app's data directory (loaded once per directory).
const AddressSigner& signer(App& app);

// Seconds since 1970.
std::int64_t unix_now();

// "?expires=...&signature=..." for a subject, valid for `seconds`.
std::string signed_query(App& app, std::string_view subject, std::int64_t seconds);

}  // namespace vanoku::files
