// The transfer loop of the HTTP client service and the answers to the page's waiting calls.
#include "services/http_transfer.hpp"

#include <algorithm>
#include <cstring>

namespace vanoku::services::http {
namespace json = boost::json;

namespace {

// Strips leading spaces and tabs, plus trailing spaces, tabs, CR and LF, which curl leaves on
// header lines.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// Runs on the transfer's thread. It captures a shared owner of State so the posted task keeps
// State alive until it runs. It passes the id rather than the request, so pump looks the request
// up again in the main thread's map and does nothing if it was already dropped.
void post_pump(Request& r) {
  auto st = r.st->shared_from_this();
  auto id = r.id;
  st->shell->post_to_main([st, id] { pump(*st, id); });
}

// Curl passes one header line per call, including the status line of every response in a redirect
// chain.
size_t on_header(char* data, size_t size, size_t n, void* p) {
  auto* r = static_cast<Request*>(p);
  std::string_view line(data, size * n);
  std::lock_guard lock(r->st->m);
  if (line.starts_with("HTTP/")) {  // a new response of the chain: the last one counts
    r->response_headers.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Status text is everything after the second space, so "HTTP/1.1 404 Not Found\r\n" gives "Not
    // Found". A line with fewer than two spaces gives empty text.
    r->status_text = sp2 == std::string_view::npos ? "" : trim(line.substr(sp2 + 1));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Lines without a colon, such as the blank line that ends the headers, are skipped.
    r->response_headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  // Returning the full size tells curl the line was consumed; any other count fails the transfer.
  return size * n;
}

// Curl polls this during the transfer; a non-zero return makes curl abort it.
int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<Request*>(p);
  std::lock_guard lock(r->st->m);
  return r->cancelled ? 1 : 0;
}

// Runs before every request of the chain, redirects included; a URL outside the scope aborts the
// transfer with CURLE_ABORTED_BY_CALLBACK.
int on_prerequest(void* p, char*, char*, int, int) {
  auto* check = static_cast<HopCheck*>(p);
  char* url = nullptr;
  curl_easy_getinfo(check->handle, CURLINFO_EFFECTIVE_URL, &url);
  return url && check->scope->allows(url) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// The caller holds State::m. Status and final URL are taken once, at the first body piece or at a
// successful end, so they describe the last response of a redirect chain.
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
    // The check comes before the piece is added, so the piece that crosses the limit is still
    // taken and buffered can exceed max_buffered by one piece.
    if (r->buffered >= max_buffered) {  // curl keeps this piece until the page has read enough
      r->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Only two transitions need the page. The first piece makes a waiting send answerable, and a
    // piece arriving into an empty queue makes a waiting read answerable. Later pieces join a
    // queue the page already knows about.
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
      // Copies across as many queued pieces as fit in curl's buffer; outgoing_offset records how
      // much of the front piece has already gone out.
      size_t take = std::min(size * n - copied, front.size() - r->outgoing_offset);
      std::memcpy(buffer + copied, front.data() + r->outgoing_offset, take);
      copied += take;
      r->outgoing_offset += take;
      r->outgoing_buffered -= take;
      if (r->outgoing_offset == front.size()) r->outgoing.pop_front(), r->outgoing_offset = 0;
    }
    if (copied == 0) {
      // Returning 0 once the body is complete tells curl the upload has ended.
      if (r->body_complete) return 0;
      r->upload_paused = true;
      return CURL_READFUNC_PAUSE;
    }
    // A write waiting for room is answered once the buffered upload is back down to max_buffered.
    wake_page = r->write_waiting && r->outgoing_buffered <= max_buffered;
  }
  if (wake_page) post_pump(*r);
  return copied;
}

// Runs on the transfer loop's thread. The raw request pointer given to the callbacks stays usable
// because the loop's active list holds a shared owner until detach.
void attach(State& st, const std::shared_ptr<Request>& r) {
  CURL* h = curl_easy_init();
  r->handle = h;
  r->hop = HopCheck{&st.scope, h};
  for (const auto& [name, value] : r->headers) r->header_list = curl_slist_append(r->header_list, (name + ": " + value).c_str());
  // An empty Expect: header stops curl from sending Expect: 100-continue and waiting for the
  // server before the body.
  r->header_list = curl_slist_append(r->header_list, "Expect:");
  curl_easy_setopt(h, CURLOPT_PRIVATE, r.get());
  curl_easy_setopt(h, CURLOPT_URL, r->url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, st.jar.share());
  // An empty file name turns on curl's cookie engine without reading a file; cookies come from the
  // shared jar.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, r->header_list);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prerequest);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &r->hop);
  // An empty string accepts every encoding curl supports, and curl decodes the body before on_body
  // sees it.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // Timeouts do not use signals, which matters because curl runs here off the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L << 10);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, r.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, r.get());
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, r.get());
  // GET and HEAD send no body. Other methods send either the streamed body through on_read, with
  // the length declared at prepare, or the whole body held in the request. Curl reads the held
  // body in place, so it must stay unchanged until the transfer ends.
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
  // The handle leaves the multi handle before it is cleaned up.
  curl_multi_remove_handle(st.multi, r.handle);
  {
    std::lock_guard lock(st.m);
    // A cancel wins over any result code. Among the shown callbacks, only the prerequest check
    // aborts without a cancel, which explains the address message.
    if (r.cancelled) {
      r.error = "Request cancelled";
    } else if (rc == CURLE_OK) {
      // A successful end with no body still needs the status and final URL, for example after HEAD
      // or an empty response.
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
  // The page may be waiting on send or read; pump answers both with the outcome recorded above.
  post_pump(r);
}

// The transfer loop: runs on the pool while any transfer is active, and gives its worker back
// when the last one has ended.
void drive(State& st) {
  // Owned only by this loop; each request in it has its handle added to st.multi.
  std::vector<std::shared_ptr<Request>> active;
  for (;;) {
    std::vector<std::shared_ptr<Request>> added, ended, resumed;
    {
      std::lock_guard lock(st.m);
      // Swapping takes every new request at once under the lock, so attach can run without it.
      added.swap(st.incoming);
      for (auto& r : added) r->attached = true;
      for (auto& r : active) {
        // A cancelled request is ended here rather than through curl, which covers transfers that
        // are paused and so make no callbacks.
        if (r->cancelled)
          ended.push_back(r);
        else if ((r->paused && r->buffered < max_buffered) ||
                 (r->upload_paused && (!r->outgoing.empty() || r->body_complete)))
          r->paused = r->upload_paused = false, resumed.push_back(r);
      }
      // The stop decision is made under the same lock enqueue uses to test driving, so a request
      // added afterwards starts a new loop rather than sitting in incoming.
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
    // This runs after the lock is released because resuming can call on_body or on_read at once,
    // and both take st.m.
    for (auto& r : resumed) curl_easy_pause(r->handle, CURLPAUSE_CONT);
    int running = 0;
    curl_multi_perform(st.multi, &running);
    int left = 0;
    // Each finished transfer is matched to its request through CURLOPT_PRIVATE; a handle no longer
    // in active is skipped.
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
    // Sleeps until there is socket activity, a curl_multi_wakeup from enqueue or pump arrives, or
    // one second passes.
    curl_multi_poll(st.multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace

// Main thread. Only the call that switches driving from false to true submits the loop; every
// other call wakes the running loop so it collects incoming.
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

// Decisions are made under st.m, but the replies are called only after the lock is released.
void pump(State& st, std::uint64_t id) {
  auto it = st.requests.find(id);
  if (it == st.requests.end()) return;
  auto r = it->second;
  Reply send, read, write;
  Outcome send_outcome, read_outcome, write_outcome;
  bool drop = false, resume = false;
  {
    std::lock_guard lock(st.m);
    // A write is answered once there is room again, and it fails if the request has ended or been
    // cancelled.
    if (r->pending_write && (r->outgoing_buffered <= max_buffered || r->finished || r->cancelled)) {
      write = std::move(r->pending_write);
      r->pending_write = nullptr;
      r->write_waiting = false;
      write_outcome = r->cancelled || r->finished ? Outcome::failure(r->error.empty() ? "http.write_body: the request has ended" : r->error)
                                                  : Outcome::success();
    }
    // Send waits for headers. A request that finishes without them answers with its error and is
    // dropped from the map.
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
    // A read waits for a piece or for the end of the transfer.
    if (r->pending_read && (!r->chunks.empty() || r->finished)) {
      read = std::move(r->pending_read);
      r->pending_read = nullptr;
      if (!r->chunks.empty()) {
        // The pieces waiting, joined up to one read's worth.
        std::string piece = std::move(r->chunks.front());
        r->chunks.pop_front();
        // Example: with 200 KiB and 100 KiB queued, the first piece is returned alone, since 300
        // KiB exceeds max_piece (256 KiB). A single piece larger than max_piece is returned whole.
        while (!r->chunks.empty() && piece.size() + r->chunks.front().size() <= max_piece) {
          piece += r->chunks.front();
          r->chunks.pop_front();
        }
        r->buffered -= piece.size();
        // Freeing room can let a paused download continue, so the loop is woken below.
        resume = r->paused;
        piece.push_back('\0');  // flag 0: more may follow
        read_outcome = Outcome::success_bytes(std::move(piece));
      } else if (r->error.empty()) {
        // Every successful read ends with one flag byte after its data, so the end is that byte
        // alone.
        read_outcome = Outcome::success_bytes(std::string(1, '\1'));  // flag 1: the end
        drop = true;
      } else {
        read_outcome = Outcome::failure(r->error);
        drop = true;
      }
    }
  }
  if (resume) curl_multi_wakeup(st.multi);
  // Erasing removes the map's owner, but r keeps the request alive until the replies below have
  // run.
  if (drop) st.requests.erase(id);
  // Replies run in this order: write, then send, then read.
  if (write) write(std::move(write_outcome));
  if (send) send(std::move(send_outcome));
  if (read) read(std::move(read_outcome));
}

}  // namespace vanoku::services::http
