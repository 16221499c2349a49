// The HTTP client service. Transfers run on the host's task pool; replies to the page are made
// on the main thread.
#include "services/http_client.hpp"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>

namespace vanoku::services {
namespace json = boost::json;

std::string base64_encode(std::string_view in) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((in.size() + 2) / 3 * 4, '=');
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  char* o = out.data();
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3, o += 4) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    o[0] = table[v >> 18];
    o[1] = table[(v >> 12) & 63];
    o[2] = table[(v >> 6) & 63];
    o[3] = table[v & 63];
  }
  if (i < in.size()) {
    const unsigned v = p[i] << 16 | (i + 1 < in.size() ? p[i + 1] << 8 : 0);
    o[0] = table[v >> 18];
    o[1] = table[(v >> 12) & 63];
    if (i + 1 < in.size()) o[2] = table[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = acc << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

namespace {

// The origin of the pages the host serves from its private scheme.
constexpr const char* kPageOrigin = "app://localhost";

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

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

void pump(State& st, std::uint64_t id);

void post_pump(Request& r) {
  auto st = r.st->shared_from_this();
  auto id = r.id;
  st->shell->post_to_main([st, id] { pump(*st, id); });
}

size_t on_header(char* data, size_t size, size_t n, void* p) {
  auto* r = static_cast<Request*>(p);
  std::string_view line(data, size * n);
  std::lock_guard lock(r->st->m);
  if (line.starts_with("HTTP/")) {  // a new response of the chain: the last one counts
    r->response_headers.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    r->status_text = sp2 == std::string_view::npos ? "" : trim(line.substr(sp2 + 1));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    r->response_headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * n;
}

int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<Request*>(p);
  std::lock_guard lock(r->st->m);
  return r->cancelled ? 1 : 0;
}

int on_prerequest(void* p, char*, char*, int, int) {
  auto* check = static_cast<HopCheck*>(p);
  char* url = nullptr;
  curl_easy_getinfo(check->handle, CURLINFO_EFFECTIVE_URL, &url);
  return url && check->scope->allows(url) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

void mark_headers(Request& r) {
  if (r.headers_done) return;
  r.headers_done = true;
  curl_easy_getinfo(r.handle, CURLINFO_RESPONSE_CODE, &r.status);
  char* url = nullptr;
  curl_easy_getinfo(r.handle, CURLINFO_EFFECTIVE_URL, &url);
  r.final_url = url ? url : r.url;
}

size_t on_body(char* data, size_t size, size_t n, void* p) {
  auto* r = static_cast<Request*>(p);
  bool wake_page;
  {
    std::lock_guard lock(r->st->m);
    if (r->cancelled) return 0;
    if (r->buffered >= max_buffered) {  // curl keeps this piece until the page has read enough
      r->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    wake_page = !r->headers_done || r->chunks.empty();
    mark_headers(*r);
    r->chunks.emplace_back(data, size * n);
    r->buffered += size * n;
  }
  if (wake_page) post_pump(*r);
  return size * n;
}

// The transfer takes the streamed body as the page writes it: it waits (pauses) while no piece
// is there, and the page's waiting write is answered once there is room again.
size_t on_read(char* buffer, size_t size, size_t n, void* p) {
  auto* r = static_cast<Request*>(p);
  size_t copied = 0;
  bool wake_page = false;
  {
    std::lock_guard lock(r->st->m);
    if (r->cancelled) return CURL_READFUNC_ABORT;
    while (copied < size * n && !r->outgoing.empty()) {
      const std::string& front = r->outgoing.front();
      size_t take = std::min(size * n - copied, front.size() - r->outgoing_offset);
      std::memcpy(buffer + copied, front.data() + r->outgoing_offset, take);
      copied += take;
      r->outgoing_offset += take;
      r->outgoing_buffered -= take;
      if (r->outgoing_offset == front.size()) r->outgoing.pop_front(), r->outgoing_offset = 0;
    }
    if (copied == 0) {
      if (r->body_complete) return 0;
      r->upload_paused = true;
      return CURL_READFUNC_PAUSE;
    }
    wake_page = r->write_waiting && r->outgoing_buffered <= max_buffered;
  }
  if (wake_page) post_pump(*r);
  return copied;
}

void attach(State& st, const std::shared_ptr<Request>& r) {
  CURL* h = curl_easy_init();
  r->handle = h;
  r->hop = HopCheck{&st.scope, h};
  for (const auto& [name, value] : r->headers) r->header_list = curl_slist_append(r->header_list, (name + ": " + value).c_str());
  r->header_list = curl_slist_append(r->header_list, "Expect:");
  curl_easy_setopt(h, CURLOPT_PRIVATE, r.get());
  curl_easy_setopt(h, CURLOPT_URL, r->url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, st.jar.share());
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, r->header_list);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prerequest);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &r->hop);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L << 10);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, r.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, r.get());
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, r.get());
  if (r->method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (r->method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (r->streamed) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r->method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, r.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body_length));
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L << 10);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r->method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r->body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
  }
  curl_multi_add_handle(st.multi, h);
}

// Ends a transfer: its outcome is recorded and the page hears of it.
void detach(State& st, Request& r, CURLcode rc) {
  curl_multi_remove_handle(st.multi, r.handle);
  {
    std::lock_guard lock(st.m);
    if (r.cancelled) {
      r.error = "Request cancelled";
    } else if (rc == CURLE_OK) {
      mark_headers(r);
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
      r.error = "url not allowed";
    } else {
      r.error = std::string("request failed: ") + curl_easy_strerror(rc);
    }
    r.finished = true;
  }
  curl_slist_free_all(r.header_list);
  curl_easy_cleanup(r.handle);
  r.header_list = nullptr;
  r.handle = nullptr;
  post_pump(r);
}

// The transfer loop: runs on the pool while any transfer is active, and gives its worker back
// when the last one has ended.
void drive(State& st) {
  std::vector<std::shared_ptr<Request>> active;
  for (;;) {
    std::vector<std::shared_ptr<Request>> added, ended, resumed;
    {
      std::lock_guard lock(st.m);
      added.swap(st.incoming);
      for (auto& r : added) r->attached = true;
      for (auto& r : active) {
        if (r->cancelled)
          ended.push_back(r);
        else if ((r->paused && r->buffered < max_buffered) ||
                 (r->upload_paused && (!r->outgoing.empty() || r->body_complete)))
          r->paused = r->upload_paused = false, resumed.push_back(r);
      }
      if (active.empty() && added.empty()) {
        st.driving = false;
        st.idle.notify_all();
        return;
      }
    }
    for (auto& r : added) {
      attach(st, r);
      active.push_back(r);
    }
    for (auto& r : ended) {
      detach(st, *r, CURLE_ABORTED_BY_CALLBACK);
      std::erase(active, r);
    }
    for (auto& r : resumed) curl_easy_pause(r->handle, CURLPAUSE_CONT);
    int running = 0;
    curl_multi_perform(st.multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(st.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Request* done = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &done);
      auto it = std::find_if(active.begin(), active.end(), [done](const auto& r) { return r.get() == done; });
      if (it == active.end()) continue;
      auto r = *it;
      active.erase(it);
      detach(st, *r, msg->data.result);
    }
    curl_multi_poll(st.multi, nullptr, 0, 1000, nullptr);
  }
}

// Hands a sent request to the transfer loop, starting the loop on the pool when it is idle.
void enqueue(const std::shared_ptr<State>& st, std::shared_ptr<Request> r) {
  bool start;
  {
    std::lock_guard lock(st->m);
    st->incoming.push_back(std::move(r));
    start = !st->driving;
    st->driving = true;
  }
  if (start)
    st->pool.submit([st] { drive(*st); });
  else
    curl_multi_wakeup(st->multi);
}

// Answers whatever the page is waiting for on this request (main thread).
void pump(State& st, std::uint64_t id) {
  auto it = st.requests.find(id);
  if (it == st.requests.end()) return;
  auto r = it->second;
  Reply send, read, write;
  Outcome send_outcome, read_outcome, write_outcome;
  bool drop = false, resume = false;
  {
    std::lock_guard lock(st.m);
    if (r->pending_write && (r->outgoing_buffered <= max_buffered || r->finished || r->cancelled)) {
      write = std::move(r->pending_write);
      r->pending_write = nullptr;
      r->write_waiting = false;
      write_outcome = r->cancelled || r->finished ? Outcome::failure(r->error.empty() ? "http.write_body: the request has ended" : r->error)
                                                  : Outcome::success();
    }
    if (r->pending_send && (r->headers_done || r->finished)) {
      send = std::move(r->pending_send);
      r->pending_send = nullptr;
      if (r->headers_done && !r->cancelled) {
        json::array headers;
        for (const auto& [n, v] : r->response_headers) headers.push_back(json::array{json::string(n), json::string(v)});
        send_outcome = Outcome::success(json::object{{"status", r->status}, {"statusText", r->status_text},
                                                     {"url", r->final_url}, {"headers", std::move(headers)},
                                                     {"rid", id}});
      } else {
        send_outcome = Outcome::failure(r->error);
        drop = true;
      }
    }
    if (r->pending_read && (!r->chunks.empty() || r->finished)) {
      read = std::move(r->pending_read);
      r->pending_read = nullptr;
      if (!r->chunks.empty()) {
        // The pieces waiting, joined up to one read's worth.
        std::string piece = std::move(r->chunks.front());
        r->chunks.pop_front();
        while (!r->chunks.empty() && piece.size() + r->chunks.front().size() <= max_piece) {
          piece += r->chunks.front();
          r->chunks.pop_front();
        }
        r->buffered -= piece.size();
        resume = r->paused;
        piece.push_back('\0');  // flag 0: more may follow
        read_outcome = Outcome::success_bytes(std::move(piece));
      } else if (r->error.empty()) {
        read_outcome = Outcome::success_bytes(std::string(1, '\1'));  // flag 1: the end
        drop = true;
      } else {
        read_outcome = Outcome::failure(r->error);
        drop = true;
      }
    }
  }
  if (resume) curl_multi_wakeup(st.multi);
  if (drop) st.requests.erase(id);
  if (write) write(std::move(write_outcome));
  if (send) send(std::move(send_outcome));
  if (read) read(std::move(read_outcome));
}

std::optional<std::uint64_t> request_id(const json::object& args) {
  auto v = number_arg(args, "rid");
  if (!v || *v < 1) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

class HttpClient final : public Service {
 public:
  HttpClient(std::string origin, std::string cookie_file, TaskPool& pool)
      : st_(std::make_shared<State>(std::move(origin), std::move(cookie_file), pool)) {
    st_->jar.load();
  }
  std::string_view name() const override { return "http"; }

  void register_commands(Commands& c) override {
    auto st = st_;
    c.add("http.prepare", [st](const Call& call, Reply reply) {
      st->shell = &call.shell;
      auto url = string_arg(call.args, "url");
      if (!url) return reply(Outcome::failure("http.prepare needs a url"));
      if (!st->scope.allows(*url)) return reply(Outcome::failure("url not allowed: " + *url));
      auto r = std::make_shared<Request>();
      r->url = *url;
      r->method = string_arg(call.args, "method").value_or("GET");
      for (auto& ch : r->method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (r->method.empty() || r->method.find_first_of(" \r\n\t") != std::string::npos)
        return reply(Outcome::failure("http.prepare: invalid method"));
      if (auto* h = call.args.if_contains("headers"); h && h->is_array())
        for (const auto& pair : h->get_array()) {
          const auto* p = pair.if_array();
          if (!p || p->size() != 2 || !(*p)[0].is_string() || !(*p)[1].is_string()) continue;
          std::string n((*p)[0].get_string()), v((*p)[1].get_string());
          if (n.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) continue;
          r->headers.emplace_back(std::move(n), std::move(v));
        }
      // Requests come only from the host's own pages, so they carry that page origin: the
      // service then tells them from cross-site posts even when a change has no body.
      bool has_origin = false;
      for (const auto& [n, v] : r->headers) has_origin = has_origin || strcasecmp(n.c_str(), "Origin") == 0;
      if (!has_origin) r->headers.emplace_back("Origin", kPageOrigin);
      if (auto body = string_arg(call.args, "body")) {
        auto bytes = base64_decode(*body);
        if (!bytes) return reply(Outcome::failure("http.prepare: the body is not Base64"));
        r->body = std::move(*bytes);
      } else if (auto length = number_arg(call.args, "bodyLength")) {
        if (*length < 0 || r->method == "GET" || r->method == "HEAD")
          return reply(Outcome::failure("http.prepare: invalid bodyLength"));
        r->streamed = true;
        r->body_length = static_cast<std::uint64_t>(*length);
        r->body_complete = r->body_length == 0;
      }
      auto id = st->next_id++;
      st->requests[id] = r;
      reply(Outcome::success(id));
    });
    // A body declared at prepare comes in pieces, before or while it is sent. A write is answered
    // once the host holds no more than max_buffered of the body, so the page keeps pace with the network.
    c.add("http.write_body", [st](const Call& call, Reply reply) {
      auto id = request_id(call.args);
      auto it = id ? st->requests.find(*id) : st->requests.end();
      if (it == st->requests.end()) return reply(Outcome::failure("http.write_body: unknown request"));
      auto data = string_arg(call.args, "data");
      auto bytes = data ? base64_decode(*data) : std::nullopt;
      if (!bytes) return reply(Outcome::failure("http.write_body: the body is not Base64"));
      auto r = it->second;
      if (!r->streamed) return reply(Outcome::failure("http.write_body: prepare declared no bodyLength"));
      if (r->pending_write) return reply(Outcome::failure("http.write_body: a write is already waiting"));
      if (bytes->size() > r->body_length - r->body_written)
        return reply(Outcome::failure("http.write_body: more than the declared bodyLength"));
      r->body_written += bytes->size();
      bool room, started;
      {
        std::lock_guard lock(st->m);
        if (r->cancelled || r->finished)
          return reply(Outcome::failure(r->error.empty() ? "http.write_body: the request has ended" : r->error));
        r->outgoing_buffered += bytes->size();
        if (!bytes->empty()) r->outgoing.push_back(std::move(*bytes));
        r->body_complete = r->body_written == r->body_length;
        room = r->outgoing_buffered <= max_buffered;
        r->write_waiting = !room;
        started = r->started;
      }
      if (started) curl_multi_wakeup(st->multi);
      if (room)
        reply(Outcome::success());
      else
        r->pending_write = std::move(reply);
    });
    c.add("http.send", [st](const Call& call, Reply reply) {
      auto id = request_id(call.args);
      auto it = id ? st->requests.find(*id) : st->requests.end();
      if (it == st->requests.end()) return reply(Outcome::failure("http.send: unknown request"));
      auto r = it->second;
      {
        std::lock_guard lock(st->m);
        if (r->started) return reply(Outcome::failure("http.send: request already sent"));
        r->started = true;
        r->st = st.get();
        r->id = *id;
      }
      r->pending_send = std::move(reply);
      enqueue(st, r);
    });
    c.add("http.read_body", [st](const Call& call, Reply reply) {
      auto id = request_id(call.args);
      auto it = id ? st->requests.find(*id) : st->requests.end();
      if (it == st->requests.end()) return reply(Outcome::failure("http.read_body: unknown body"));
      if (it->second->pending_read) return reply(Outcome::failure("http.read_body: a read is already waiting"));
      it->second->pending_read = std::move(reply);
      pump(*st, *id);
    });
    auto cancel = [st](const Call& call, Reply reply) {
      if (auto id = request_id(call.args)) {
        if (auto it = st->requests.find(*id); it != st->requests.end()) {
          auto r = it->second;
          bool started;
          {
            std::lock_guard lock(st->m);
            r->cancelled = true;
            r->error = "Request cancelled";
            r->chunks.clear();
            r->buffered = 0;
            started = r->started;
            // Still waiting for the transfer loop: it ends here, without a connection.
            if (started && !r->attached && std::erase(st->incoming, r)) r->finished = true;
          }
          if (!started) {
            if (auto write = std::move(r->pending_write)) write(Outcome::failure("Request cancelled"));
            st->requests.erase(it);
          } else {
            curl_multi_wakeup(st->multi);
            pump(*st, *id);
          }
        }
      }
      reply(Outcome::success());
    };
    c.add("http.cancel", cancel);
    c.add("http.cancel_body", cancel);
  }

  // Ends the transfers still running and writes the cookie jar.
  void shutdown() override {
    {
      std::lock_guard lock(st_->m);
      for (auto& [id, r] : st_->requests) r->cancelled = true;
    }
    curl_multi_wakeup(st_->multi);
    {
      std::unique_lock lock(st_->m);
      st_->idle.wait_for(lock, std::chrono::seconds(5), [&] { return !st_->driving; });
    }
    st_->requests.clear();
    st_->jar.save();
  }

 private:
  std::shared_ptr<State> st_;
};

}  // namespace

std::unique_ptr<Service> http_service(std::string service_origin, std::string cookie_file, TaskPool& pool) {
  return std::make_unique<HttpClient>(std::move(service_origin), std::move(cookie_file), pool);
}

}  // namespace vanoku::services
