#pragma once
// The HTTP/1.1 server (keep-alive, coroutines on a few I/O threads). Handlers run on a separate
// worker pool so that database and file work never blocks the I/O threads. This header keeps the
// network library out of everything else.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/router.hpp"

namespace vanoku::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8787;  // 0: any free port (see Server::port)
  std::size_t io_threads = 2;
  std::size_t workers = 16;
  std::uint64_t max_body = 10ull << 20;     // JSON and other in-memory bodies
  std::uint64_t max_upload = 600ull << 20;  // multipart bodies, spooled to disk
  std::filesystem::path spool_dir;
  std::size_t max_header_bytes = 16 * 1024;
  std::chrono::seconds idle_timeout{60};    // waiting for the next request on a kept-alive connection
  std::chrono::seconds header_timeout{15};  // from the first byte to the end of the header
  std::chrono::seconds io_timeout{60};      // without progress while reading a body or writing a reply
  std::chrono::seconds shutdown_grace{25};  // how long in-flight requests may run after SIGTERM
  bool handle_signals = true;               // SIGTERM/SIGINT stop gracefully
  bool access_log = true;
  // Peers whose X-Forwarded-For is believed: the client's address is then the last one there
  // that is not itself a trusted proxy. From any other peer the header is ignored.
  std::vector<std::string> trusted_proxies;
  // A body that would be spooled to disk is read only after this passes on the headers alone
  // (run on the worker pool); a reply refuses the request before a byte of its body is read.
  std::function<std::optional<Response>(const Request&)> admit_spooled_body;
  // Bodies being spooled at once, per client address and in all; more wait for a 503.
  std::size_t max_spooled_per_client = 4;
  std::size_t max_spooled_total = 64;
  // Bytes of finished in-memory replies still being written to their clients. While more than this
  // wait, the next requests are not handled: many clients reading large replies slowly hold
  // memory only up to here (and what the handlers running at that moment build).
  std::size_t max_reply_bytes_waiting = 24ull << 20;
};

// Removes the spooled bodies a stopped or killed process left behind (called as the server starts).
void remove_spooled_bodies(const std::filesystem::path& spool_dir);

class Server {
 public:
  // Binds at once, so port() is known before run().
  Server(ServerOptions options, const Router& router);
  ~Server();
  unsigned short port() const;
  // Serves until stop() or a signal; returns when every connection has finished.
  void run();
  // Stops accepting, lets in-flight requests finish, closes idle connections. Any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vanoku::http
