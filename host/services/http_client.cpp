// The HTTP client service: the page's http.* commands. Transfers run on the host's task pool
// (http_transfer.cpp); replies to the page are made on the main thread.
#include "services/http_client.hpp"

#include "services/base64.hpp"
#include "services/http_transfer.hpp"

#include <strings.h>

#include <chrono>

namespace vanoku::services {
namespace json = boost::json;
using http::Request;
using http::State;
using http::enqueue;
using http::max_buffered;
using http::pump;

namespace {

// The origin of the pages the host serves from its private scheme.
constexpr const char* kPageOrigin = "app://localhost";

std::optional<std::uint64_t> request_id(const json::object& args) {
  auto v = number_arg(args, "rid");
  // The request id must be a number of at least 1. A fraction is truncated, so 2.7 names request
  // 2.
  if (!v || *v < 1) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

class HttpClient final : public Service {
 public:
  HttpClient(std::string origin, std::string cookie_file, TaskPool& pool)
      : st_(std::make_shared<State>(std::move(origin), std::move(cookie_file), pool)) {
    // The cookie jar is loaded when the service is built, before any request can use the share.
    st_->jar.load();
  }
  std::string_view name() const override { return "http"; }

  void register_commands(Commands& c) override {
    auto st = st_;
    c.add("http.prepare", [st](const Call& call, Reply reply) {
      // The shell is kept in the shared state for use after this call returns; each prepare
      // overwrites it.
      st->shell = &call.shell;
      auto url = string_arg(call.args, "url");
      if (!url) return reply(Outcome::failure("http.prepare needs a url"));
      if (!st->scope.allows(*url)) return reply(Outcome::failure("url not allowed: " + *url));
      auto r = std::make_shared<Request>();
      r->url = *url;
      r->method = string_arg(call.args, "method").value_or("GET");
      // The method is upper-cased, so post becomes POST. Blanks, tabs and line breaks are refused
      // so the method cannot split the request line.
      for (auto& ch : r->method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (r->method.empty() || r->method.find_first_of(" \r\n\t") != std::string::npos)
        return reply(Outcome::failure("http.prepare: invalid method"));
      if (auto* h = call.args.if_contains("headers"); h && h->is_array())
        for (const auto& pair : h->get_array()) {
          const auto* p = pair.if_array();
          if (!p || p->size() != 2 || !(*p)[0].is_string() || !(*p)[1].is_string()) continue;
          std::string n((*p)[0].get_string()), v((*p)[1].get_string());
          // Header pairs that are malformed, whose name holds ':' or a line break, or whose value
          // holds a line break, are dropped without failing the call.
          if (n.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) continue;
          r->headers.emplace_back(std::move(n), std::move(v));
        }
      // Requests come only from the host's own pages, so they carry that page origin: the
      // service then tells them from cross-site posts even when a change has no body.
      bool has_origin = false;
      // The Origin check ignores case, so a page-supplied Origin header is kept and no second one
      // is added.
      for (const auto& [n, v] : r->headers) has_origin = has_origin || strcasecmp(n.c_str(), "Origin") == 0;
      if (!has_origin) r->headers.emplace_back("Origin", kPageOrigin);
      if (auto body = string_arg(call.args, "body")) {
        auto bytes = base64_decode(*body);
        if (!bytes) return reply(Outcome::failure("http.prepare: the body is not Base64"));
        r->body = std::move(*bytes);
      } else if (auto length = number_arg(call.args, "bodyLength")) {
        // A streamed body needs a non-negative length and a method other than GET or HEAD. A
        // length of 0 counts as complete at once, and a fractional length is truncated.
        if (*length < 0 || r->method == "GET" || r->method == "HEAD")
          return reply(Outcome::failure("http.prepare: invalid bodyLength"));
        r->streamed = true;
        r->body_length = static_cast<std::uint64_t>(*length);
        r->body_complete = r->body_length == 0;
      }
      // Each prepare takes the next counter value as its id and answers with it; the request waits
      // in the table until http.send.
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
      // Refuses a piece that would pass the declared length. With bodyLength 10 and 6 bytes
      // written, a 5-byte piece is refused and a 4-byte piece completes the body.
      if (bytes->size() > r->body_length - r->body_written)
        return reply(Outcome::failure("http.write_body: more than the declared bodyLength"));
      r->body_written += bytes->size();
      bool room, started;
      {
        std::lock_guard lock(st->m);
        if (r->cancelled || r->finished)
          return reply(Outcome::failure(r->error.empty() ? "http.write_body: the request has ended" : r->error));
        r->outgoing_buffered += bytes->size();
        // An empty piece is not queued but still counts toward completion, so it can close a body
        // whose bytes all came earlier.
        if (!bytes->empty()) r->outgoing.push_back(std::move(*bytes));
        r->body_complete = r->body_written == r->body_length;
        room = r->outgoing_buffered <= max_buffered;
        r->write_waiting = !room;
        started = r->started;
      }
      // Only a sent request has been handed to the transfer loop, so only then is the loop woken
      // to take the new bytes.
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
        // started is set under the lock, so a second send is refused. The state pointer and id are
        // recorded before the request is queued.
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
      // Only one read may wait at a time; the reply is parked and pump is run for the id.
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
          // A request not yet sent has nothing on the transfer side, so a held-back write is
          // answered with the failure and the request is forgotten. Once sent, the loop is woken
          // and pump is run for the id.
          if (!started) {
            if (auto write = std::move(r->pending_write)) write(Outcome::failure("Request cancelled"));
            st->requests.erase(it);
          } else {
            curl_multi_wakeup(st->multi);
            pump(*st, *id);
          }
        }
      }
      // Cancel always answers success, even for a missing or unknown id; http.cancel and
      // http.cancel_body share this one handler.
      reply(Outcome::success());
    };
    c.add("http.cancel", cancel);
    c.add("http.cancel_body", cancel);
  }

  // Ends the transfers still running and writes the cookie jar.
  void shutdown() override {
    {
      // Marks every request cancelled and wakes the loop. It then waits at most five seconds for
      // the loop to stop driving before dropping the requests and writing the cookie jar.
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
