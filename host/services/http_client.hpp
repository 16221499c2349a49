// The HTTP client the page sends its service requests through: an address allow-list, one
// cookie jar shared by all requests and persisted between runs, bodies streamed in chunks.
#pragma once

#include "services/commands.hpp"
#include "services/task_pool.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef void CURLSH;

namespace vanoku::services {

// The addresses requests may go to: <origin>/** and https://*.<domain>/** where <domain> is
// the origin's host without its first label; plain http only when the origin is a loopback
// address. '*' matches within one host-name label.
class AddressScope {
 public:
  explicit AddressScope(std::string_view origin);
  bool allows(std::string_view url) const;

 private:
  std::string scheme_, host_, port_, domain_;
  bool valid_ = false;
};

// Cookies shared by every request (with locks), loaded from and saved to a file in the
// Netscape cookie-file format.
class CookieJar {
 public:
  explicit CookieJar(std::string path);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  CURLSH* share() const { return share_; }
  // Creates the file (empty) when missing and loads it; an unreadable file is an empty jar.
  void load();
  // Writes the jar to a temporary file readable by the user only and renames it over the file.
  bool save();
  // Every cookie, one Netscape-format line each.
  std::vector<std::string> cookies() const;
  // Adds a cookie line (Netscape format or a Set-Cookie header line).
  void add(const std::string& line);

 private:
  std::string path_;
  CURLSH* share_ = nullptr;
  std::mutex locks_[8];
  static void lock(void*, int data, int, void* self);
  static void unlock(void*, int data, void* self);
};

// http.prepare, http.send, http.read_body, http.cancel, http.cancel_body.
// Transfers run on the pool given.
std::unique_ptr<Service> http_service(std::string service_origin, std::string cookie_file,
                                      TaskPool& pool = TaskPool::shared());

}  // namespace vanoku::services
