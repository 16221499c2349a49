/*
 * Hashes and checks passwords with libsodium's crypto_pwhash_str at interactive limits. Each hash
 * or check holds a slot from a semaphore that lets two run at once, and successful entries into
 * verify_password are counted.
 */
#include "auth/passwords.hpp"

#include <sodium.h>

#include <atomic>
#include <semaphore>
#include <stdexcept>

namespace vanoku::auth {
namespace {
// The initial count of 2 is how many hashes run at once; 64 is only the counter's upper bound.
std::counting_semaphore<64> g_hash_slots(2);
std::atomic<std::uint64_t> g_verifications{0};
struct Slot {
  Slot() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    // sodium_init runs before the slot is taken, so an initialisation failure throws without
    // holding a slot.
    g_hash_slots.acquire();
  }
  ~Slot() { g_hash_slots.release(); }
};
}  // namespace

std::string hash_password(std::string_view password) {
  Slot slot;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  // Empty or over-long hashes are refused before a slot is taken. These refusals do not count as
  // verifications.
  if (stored_hash.empty() || stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
  Slot slot;
  ++g_verifications;
  // The copy supplies the NUL-terminated string that crypto_pwhash_str_verify reads.
  std::string h(stored_hash);
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

bool verify_password_or_dummy(const std::optional<std::string>& stored_hash, std::string_view password) {
  // Made once, with the same parameters as every stored hash.
  static const std::string dummy = hash_password("no account has this password");
  if (stored_hash && !stored_hash->empty() && stored_hash->size() < crypto_pwhash_STRBYTES)
    return verify_password(*stored_hash, password);
  // The result is discarded, so this branch always answers false after paying for one check.
  verify_password(dummy, password);
  return false;
}

std::uint64_t password_verifications() { return g_verifications; }
}  // namespace vanoku::auth
