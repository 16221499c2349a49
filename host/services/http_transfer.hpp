// The transfers behind the HTTP client service: every request of the page runs on one curl multi
// handle, driven by a single task on the host's pool; the page's waiting calls are answered on the main
// thread. Shared by the service's commands (http_client.cpp) and the transfer loop (http_transfer.cpp).
#pragma once

#include "services/commands.hpp"
#include "services/http_client.hpp"
#include "services/task_pool.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vanoku::services::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
constexpr size_t max_buffered = 8 << 20;  // a slow reader holds the transfer back beyond this
constexpr size_t max_piece = 256 << 10;   // the most one read of the body hands to the page

struct State;

// Every hop of a redirect chain must stay inside the allowed addresses.
struct HopCheck {
  const AddressScope* scope;
  CURL* handle;
};

struct Request {
  // Set by prepare, read by the transfer.
  std::string method, url, body;
  HeaderList headers;
  // A body of a length declared at prepare follows in pieces (http.write_body), before or after
  // send: the transfer reads each piece as it comes, so the host holds at most max_buffered of it.
  bool streamed = false;
  std::uint64_t body_length = 0, body_written = 0;  // main thread only

  // Guarded by State::m.
  bool cancelled = false, started = false, attached = false, headers_done = false, finished = false, paused = false;
  std::string error;
  long status = 0;
  std::string status_text, final_url;
  HeaderList response_headers;
  std::deque<std::string> chunks;
  size_t buffered = 0;
  std::deque<std::string> outgoing;  // written by the page, not yet read by the transfer
  size_t outgoing_buffered = 0, outgoing_offset = 0;
  bool body_complete = false, upload_paused = false, write_waiting = false;

  // The transfer's thread only.
  State* st = nullptr;
  std::uint64_t id = 0;
  CURL* handle = nullptr;
  curl_slist* header_list = nullptr;
  HopCheck hop{nullptr, nullptr};

  // Main thread only.
  Reply pending_send, pending_read, pending_write;
};

// All transfers run on one curl multi handle, driven by a single task on the host's pool while
// any transfer is active: a long or stalled body never holds a worker per request, so no number
// of open downloads can keep another request from starting.
struct State : std::enable_shared_from_this<State> {
  AddressScope scope;
  CookieJar jar;
  TaskPool& pool;
  shell::Shell* shell = nullptr;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests;  // main thread only
  std::uint64_t next_id = 1;
  CURLM* multi = nullptr;

  std::mutex m;
  std::condition_variable idle;
  std::vector<std::shared_ptr<Request>> incoming;  // sent, not yet picked up by the transfer loop
  bool driving = false;

  State(std::string origin, std::string cookie_file, TaskPool& p)
      : scope(origin), jar(std::move(cookie_file)), pool(p), multi(curl_multi_init()) {}
  ~State() { curl_multi_cleanup(multi); }
};

// Hands a sent request to the transfer loop, starting the loop on the pool when it is idle.
void enqueue(const std::shared_ptr<State>& st, std::shared_ptr<Request> r);

// Answers whatever the page is waiting for on this request (main thread).
void pump(State& st, std::uint64_t id);

}  // namespace vanoku::services::http
