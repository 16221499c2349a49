// The only translation unit that includes the network library.
#include "http/server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <deque>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <utility>
#include <mutex>
#include <set>
#include <thread>

#include "core/random.hpp"

namespace vanoku::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {
struct Connection {
  explicit Connection(tcp::socket s) : stream(std::move(s)) {}
  beast::tcp_stream stream;
  bool idle = false;  // touched only on the connection's strand
};

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The address in its canonical text, or nothing when it is not an IP address.
std::optional<std::string> canonical_address(std::string_view text) {
  beast::error_code ec;
  auto a = asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

}  // namespace

void remove_spooled_bodies(const std::filesystem::path& spool_dir) {
  std::error_code ec;
  if (spool_dir.empty() || !std::filesystem::is_directory(spool_dir, ec)) return;
  for (const auto& e : std::filesystem::directory_iterator(spool_dir, ec))
    if (e.path().filename().string().starts_with("body-")) std::filesystem::remove(e.path(), ec);
}

struct Server::Impl {
  Impl(ServerOptions o, const Router& r)
      : opt(std::move(o)), router(r), workers(opt.workers), acceptor(io), signals(io), deadline(io) {
    tcp::endpoint ep(asio::ip::make_address(opt.host), opt.port);
    acceptor.open(ep.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen(asio::socket_base::max_listen_connections);
    port = acceptor.local_endpoint().port();
    for (const auto& p : opt.trusted_proxies)
      if (auto a = canonical_address(p)) trusted.insert(*a);
    remove_spooled_bodies(opt.spool_dir);
  }

  ServerOptions opt;
  const Router& router;
  unsigned short port = 0;
  asio::io_context io;
  asio::thread_pool workers;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer deadline;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::set<std::shared_ptr<Connection>> connections;
  std::set<std::string> trusted;  // canonical proxy addresses

  // In-memory replies: the bytes of those finished and still being written, the requests being
  // handled (each counted at the size replies have lately had), and the requests queued until
  // those fit under the limit, let on in the order they came.
  std::mutex reply_mutex;
  std::size_t reply_bytes_waiting = 0;
  std::size_t replies_in_handler = 0;
  std::size_t typical_reply = 0;  // a moving average of reply sizes
  std::deque<std::shared_ptr<asio::steady_timer>> reply_queue;

  // A few requests are always handled while the finished replies fit, so a run of slow handlers
  // after large replies cannot hold everything up.
  bool reply_room() const {
    const auto limit = opt.max_reply_bytes_waiting;
    return reply_bytes_waiting < limit &&
           (replies_in_handler < 4 || reply_bytes_waiting + replies_in_handler * typical_reply < limit);
  }

  // Called with reply_mutex held. A queued request's timer belongs to its connection's strand, so it
  // is set to expire there; a wait that has not started yet then finds it already expired.
  void let_queued_replies_on() {
    while (!reply_queue.empty() && (stopping || reply_room())) {
      auto turn = std::move(reply_queue.front());
      reply_queue.pop_front();
      ++replies_in_handler;
      asio::post(turn->get_executor(), [turn] { turn->expires_at(asio::steady_timer::time_point::min()); });
    }
  }

  // A request's place among the in-memory replies, from before it is handled until its reply has
  // been written.
  class ReplyTurn {
   public:
    explicit ReplyTurn(Impl* impl) : impl_(impl) {}
    ReplyTurn(const ReplyTurn&) = delete;
    ReplyTurn& operator=(const ReplyTurn&) = delete;
    ~ReplyTurn() {
      if (!admitted_) return;
      std::lock_guard lock(impl_->reply_mutex);
      if (sized_) impl_->reply_bytes_waiting -= bytes_;
      else --impl_->replies_in_handler;
      impl_->let_queued_replies_on();
    }

    awaitable<void> wait() {
      std::shared_ptr<asio::steady_timer> timer;
      {
        std::lock_guard lock(impl_->reply_mutex);
        if (impl_->reply_queue.empty() && impl_->reply_room()) {
          ++impl_->replies_in_handler;
          admitted_ = true;
          co_return;
        }
        timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                     asio::steady_timer::time_point::max());
        impl_->reply_queue.push_back(timer);
      }
      co_await timer->async_wait(tuple_awaitable);
      admitted_ = true;  // counted in the handler by whoever let it on
    }

    // The reply is made: from now on its bytes count until it has been written.
    void hold(std::size_t bytes) {
      std::lock_guard lock(impl_->reply_mutex);
      --impl_->replies_in_handler;
      sized_ = true;
      bytes_ = bytes;
      impl_->reply_bytes_waiting += bytes;
      impl_->typical_reply = (impl_->typical_reply * 7 + bytes) / 8;
      impl_->let_queued_replies_on();
    }

   private:
    Impl* impl_;
    bool admitted_ = false, sized_ = false;
    std::size_t bytes_ = 0;
  };

  void let_all_replies_on() {
    std::lock_guard lock(reply_mutex);
    let_queued_replies_on();  // stopping: everyone
  }

  // Bodies being spooled, per client and in all.
  std::mutex spool_mutex;
  std::map<std::string, std::size_t> spooling_per_client;
  std::size_t spooling_total = 0;

  // A place in the spool, held while the request is served; empty when none is free.
  struct SpoolSlot {
    Impl* impl = nullptr;
    std::string client;
    SpoolSlot() = default;
    SpoolSlot(Impl* i, std::string c) : impl(i), client(std::move(c)) {}
    SpoolSlot(SpoolSlot&& o) noexcept : impl(std::exchange(o.impl, nullptr)), client(std::move(o.client)) {}
    SpoolSlot& operator=(SpoolSlot&& o) noexcept {
      release();
      impl = std::exchange(o.impl, nullptr);
      client = std::move(o.client);
      return *this;
    }
    ~SpoolSlot() { release(); }
    void release() {
      if (!impl) return;
      std::lock_guard lock(impl->spool_mutex);
      if (--impl->spooling_per_client[client] == 0) impl->spooling_per_client.erase(client);
      --impl->spooling_total;
      impl = nullptr;
    }
    explicit operator bool() const { return impl != nullptr; }
  };
  SpoolSlot take_spool_slot(const std::string& client) {
    std::lock_guard lock(spool_mutex);
    auto& mine = spooling_per_client[client];
    if (mine >= opt.max_spooled_per_client || spooling_total >= opt.max_spooled_total) {
      if (mine == 0) spooling_per_client.erase(client);
      return {};
    }
    ++mine;
    ++spooling_total;
    return SpoolSlot(this, client);
  }

  // The client's address: the peer's, or behind a trusted proxy the last address in
  // X-Forwarded-For that is not one of the trusted proxies.
  template <class Fields>
  std::string client_address(const std::string& peer, const Fields& fields) const {
    if (!trusted.contains(peer)) return peer;
    std::vector<std::string> chain;
    for (const auto& f : fields) {
      if (!beast::iequals(f.name_string(), "X-Forwarded-For")) continue;
      std::string_view v = f.value();
      while (!v.empty()) {
        auto comma = v.find(',');
        chain.emplace_back(trim_spaces(v.substr(0, comma)));
        v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
      }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto a = canonical_address(*it);
      if (!a) return peer;  // a malformed entry: nothing before it can be believed
      if (!trusted.contains(*a)) return *a;
    }
    return peer;
  }

  void begin_stop() {
    if (stopping.exchange(true)) return;
    beast::error_code ec;
    acceptor.close(ec);
    signals.cancel(ec);
    let_all_replies_on();
    std::lock_guard lock(mutex);
    for (const auto& c : connections)
      asio::post(c->stream.get_executor(), [c] {
        if (c->idle) c->stream.socket().cancel();
      });
    if (connections.empty()) {
      deadline.cancel();
    } else {
      deadline.expires_after(opt.shutdown_grace);
      deadline.async_wait([this](beast::error_code ec) {
        if (!ec) io.stop();  // requests that outlive the grace period are cut off
      });
    }
  }

  void forget(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    connections.erase(c);
    if (stopping && connections.empty())
      asio::post(io, [this] {
        std::lock_guard relock(mutex);
        deadline.cancel();
      });
  }

  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), tuple_awaitable);
      if (stopping) co_return;
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        // Out of descriptors or a transient failure: wait a moment instead of spinning.
        asio::steady_timer t(io, std::chrono::milliseconds(50));
        co_await t.async_wait(tuple_awaitable);
        continue;
      }
      auto c = std::make_shared<Connection>(std::move(socket));
      {
        std::lock_guard lock(mutex);
        connections.insert(c);
      }
      asio::co_spawn(c->stream.get_executor(), serve(c), [this, c](std::exception_ptr e) {
        if (e) {
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            std::cerr << "connection failed: " << ex.what() << std::endl;
          }
        }
        forget(c);
      });
    }
  }

  template <class Body>
  static void copy_headers(bhttp::response<Body>& out, const Response& res, const std::string& request_id) {
    for (const auto& [k, v] : res.headers.all()) out.insert(k, v);
    out.set("X-Request-Id", request_id);
  }

  // Answers a request that failed before it reached the router, then the connection closes.
  awaitable<void> write_early(beast::tcp_stream& stream, int status, std::string_view message) {
    co_await write_early(stream, fail(status, message));
  }
  awaitable<void> write_early(beast::tcp_stream& stream, Response res) {
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(res.status), 11};
    copy_headers(out, res, "-");
    out.body() = res.body;
    out.keep_alive(false);
    out.prepare_payload();
    stream.expires_after(opt.io_timeout);
    co_await bhttp::async_write(stream, out, tuple_awaitable);
  }

  // Sends the reply; returns the body bytes written, or -1 when the connection broke.
  awaitable<std::int64_t> write_response(beast::tcp_stream& stream, Response& res, const Request& req,
                                         bool keep_alive) {
    bool head = req.method == Method::head;
    auto status = static_cast<bhttp::status>(res.status);
    if (!res.stream) {
      std::uint64_t size = res.body.size();
      if (head) {
        bhttp::response<bhttp::empty_body> out{status, 11};
        copy_headers(out, res, req.request_id);
        out.keep_alive(keep_alive);
        out.content_length(size);
        stream.expires_after(opt.io_timeout);
        auto [ec, n] = co_await bhttp::async_write(stream, out, tuple_awaitable);
        co_return ec ? -1 : 0;
      }
      bhttp::response<bhttp::string_body> out{status, 11};
      copy_headers(out, res, req.request_id);
      out.keep_alive(keep_alive);
      out.body() = std::move(res.body);
      out.prepare_payload();
      stream.expires_after(opt.io_timeout);
      auto [ec, n] = co_await bhttp::async_write(stream, out, tuple_awaitable);
      co_return ec ? -1 : static_cast<std::int64_t>(size);
    }
    // Streamed body: the header, then the source in chunks. A body of unknown size goes out in
    // chunked encoding, read on the worker pool, and ends where the source ends.
    bhttp::response<bhttp::buffer_body> out{status, 11};
    copy_headers(out, res, req.request_id);
    out.keep_alive(keep_alive);
    const bool sized = res.stream->size() != BodySource::unknown_size;
    std::uint64_t left = sized ? res.stream->size() : 1;
    if (sized) out.content_length(left);
    else out.chunked(true);
    out.body().data = nullptr;
    out.body().more = !head && left > 0;
    bhttp::response_serializer<bhttp::buffer_body> sr{out};
    stream.expires_after(opt.io_timeout);
    auto [hec, hn] = co_await bhttp::async_write_header(stream, sr, tuple_awaitable);
    if (hec) co_return -1;
    if (head || left == 0) co_return 0;
    std::vector<char> chunk(64 * 1024);
    std::uint64_t sent = 0;
    while (left > 0) {
      std::size_t n;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), sized ? left : chunk.size()));
      try {
        if (sized) {
          n = res.stream->read(chunk.data(), want);
        } else {
          n = co_await asio::co_spawn(
              workers, [&]() -> awaitable<std::size_t> { co_return res.stream->read(chunk.data(), want); },
              asio::use_awaitable);
        }
      } catch (const std::exception& e) {
        std::cerr << "request " << req.request_id << ": reply body failed: " << e.what() << std::endl;
        co_return -1;
      }
      if (n == 0 && sized) co_return -1;  // the source ended before its size: cut the connection
      if (n == 0) break;                  // the end of a body of unknown size
      if (sized) left -= n;
      out.body().data = chunk.data();
      out.body().size = n;
      out.body().more = left > 0;
      stream.expires_after(opt.io_timeout);
      auto [ec, w] = co_await bhttp::async_write(stream, sr, tuple_awaitable);
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) co_return -1;
      sent += n;
    }
    out.body().data = nullptr;
    out.body().more = false;
    auto [ec, w] = co_await bhttp::async_write(stream, sr, tuple_awaitable);
    if (ec && ec != bhttp::error::need_buffer) co_return -1;
    co_return static_cast<std::int64_t>(sent);
  }

  void log(const Request& req, int status, std::int64_t bytes, std::chrono::steady_clock::time_point start) {
    if (!opt.access_log) return;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[1200];
    std::snprintf(line, sizeof line, "%s %s \"%s %.900s\" %d %lld %.1fms\n", req.request_id.c_str(),
                  req.remote_address.c_str(), std::string(method_name(req.method)).c_str(), req.path.c_str(), status,
                  static_cast<long long>(bytes), ms);
    std::fputs(line, stdout);
    std::fflush(stdout);
  }

  awaitable<void> serve(std::shared_ptr<Connection> c) {
    auto& stream = c->stream;
    beast::flat_buffer buffer;
    beast::error_code ec;
    auto remote = stream.socket().remote_endpoint(ec);
    std::string remote_address = ec ? "-" : canonical_address(remote.address().to_string()).value_or("-");
    std::vector<char> chunk(64 * 1024);

    for (;;) {
      if (stopping) break;
      if (buffer.size() == 0) {  // idle until the next request starts
        c->idle = true;
        stream.expires_after(opt.idle_timeout);
        auto [rec, n] = co_await stream.async_read_some(buffer.prepare(8192), tuple_awaitable);
        c->idle = false;
        if (rec) break;
        buffer.commit(n);
      }
      auto start = std::chrono::steady_clock::now();
      bhttp::request_parser<bhttp::buffer_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(opt.max_header_bytes));
      parser.body_limit(boost::none);
      stream.expires_after(opt.header_timeout);
      auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, parser, tuple_awaitable);
      if (hec) {
        if (hec == bhttp::error::header_limit) co_await write_early(stream, 431, "Request header fields too large.");
        else if (hec != beast::error::timeout && hec != bhttp::error::end_of_stream && hec != asio::error::eof &&
                 hec != asio::error::operation_aborted && hec != asio::error::connection_reset)
          co_await write_early(stream, 400, "Malformed request.");
        break;
      }

      Request req;
      const auto& h = parser.get();
      req.method = method_from_name(h.method_string());
      req.target = std::string(h.target());
      req.remote_address = client_address(remote_address, h);
      req.request_id = core::random_token(9);
      if (req.target.empty() || req.target.front() != '/') {
        co_await write_early(stream, 400, "Malformed request target.");
        break;
      }
      auto q = req.target.find('?');
      req.path = req.target.substr(0, q);
      if (q != std::string::npos) req.query_params = parse_query(std::string_view(req.target).substr(q + 1));
      for (const auto& f : h) req.headers.add(std::string(f.name_string()), std::string(f.value()));

      // The body: in memory up to max_body; multipart bodies and those of upload routes spooled to
      // disk up to max_upload.
      bool spool = req.content_type() == "multipart/form-data" || router.spools_body(req.method, req.path);
      std::uint64_t limit = spool ? opt.max_upload : opt.max_body;
      // A body bound for the disk is read only for a request that may send one (signed in, or at a
      // signed upload address), and only while the spool has room for this client.
      SpoolSlot spool_slot;
      if (spool && !parser.is_done()) {
        if (opt.admit_spooled_body) {
          auto refusal = co_await asio::co_spawn(
              workers,
              [this, &req]() -> awaitable<std::optional<Response>> {
                try {
                  co_return opt.admit_spooled_body(req);
                } catch (const std::exception& e) {
                  std::cerr << "request " << req.request_id << ": admission failed: " << e.what() << std::endl;
                  co_return fail(503, "The service cannot accept uploads right now.");
                }
              },
              asio::use_awaitable);
          if (refusal) {
            co_await write_early(stream, std::move(*refusal));
            break;
          }
        }
        spool_slot = take_spool_slot(req.remote_address);
        if (!spool_slot) {
          co_await write_early(stream, 503, "Too many uploads are arriving at once. Please try again shortly.");
          break;
        }
      }
      if (parser.content_length() && *parser.content_length() > limit) {
        co_await write_early(stream, 413, "The request body is too large.");
        break;
      }
      if (!parser.is_done() && beast::iequals(h[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
        stream.expires_after(opt.io_timeout);
        auto [cec, cn] = co_await bhttp::async_write(stream, cont, tuple_awaitable);
        if (cec) break;
      }
      std::ofstream spool_file;
      bool body_ok = true, too_large = false, malformed = false;
      if (spool && !parser.is_done()) {
        req.body_file = opt.spool_dir / ("body-" + req.request_id);
        spool_file.open(req.body_file, std::ios::binary | std::ios::trunc);
        if (!spool_file) {
          co_await write_early(stream, 503, "The service cannot accept uploads right now.");
          break;
        }
      }
      while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        stream.expires_after(opt.io_timeout);
        auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, tuple_awaitable);
        if (bec == bhttp::error::need_buffer) bec = {};
        if (bec) {
          body_ok = false;
          // A body the parser cannot read (a bad chunk size, say) is answered; a client that went
          // away or stalled is not.
          malformed = bec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category() &&
                      bec != bhttp::error::partial_message && bec != bhttp::error::end_of_stream;
          break;
        }
        std::size_t got = chunk.size() - parser.get().body().size;
        req.body_size += got;
        if (req.body_size > limit) {
          too_large = true;
          break;
        }
        if (spool)
          spool_file.write(chunk.data(), static_cast<std::streamsize>(got));
        else
          req.body.append(chunk.data(), got);
      }
      auto discard_spool = [&] {
        if (!req.body_file.empty()) {
          spool_file.close();
          std::error_code rm;
          std::filesystem::remove(req.body_file, rm);
        }
      };
      if (too_large) {
        discard_spool();
        co_await write_early(stream, 413, "The request body is too large.");
        break;
      }
      if (!body_ok) {
        discard_spool();
        if (malformed) co_await write_early(stream, 400, "Malformed request body.");
        break;
      }
      if (spool_file.is_open()) {
        spool_file.close();
        if (!spool_file) {
          discard_spool();
          co_await write_early(stream, 503, "The service cannot accept uploads right now.");
          break;
        }
      }

      bool keep_alive = parser.keep_alive();
      ReplyTurn turn(this);
      co_await turn.wait();
      Response res = co_await asio::co_spawn(
          workers, [this, &req]() -> awaitable<Response> { co_return router.handle(req); }, asio::use_awaitable);
      discard_spool();
      keep_alive = keep_alive && !stopping;
      turn.hold(res.stream ? 0 : res.body.size());
      std::int64_t bytes = co_await write_response(stream, res, req, keep_alive);
      log(req, res.status, bytes, start);
      if (bytes < 0 || !keep_alive) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.close();
  }
};

Server::Server(ServerOptions options, const Router& router)
    : impl_(std::make_unique<Impl>(std::move(options), router)) {}

Server::~Server() {
  impl_->workers.join();
}

unsigned short Server::port() const { return impl_->port; }

void Server::run() {
  auto& d = *impl_;
  if (d.opt.handle_signals) {
    d.signals.add(SIGTERM);
    d.signals.add(SIGINT);
    d.signals.async_wait([&d](beast::error_code ec, int) {
      if (!ec) d.begin_stop();
    });
  }
  asio::co_spawn(d.io, d.accept_loop(), asio::detached);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < d.opt.io_threads; ++i) threads.emplace_back([&d] { d.io.run(); });
  d.io.run();
  for (auto& t : threads) t.join();
  d.workers.join();
}

void Server::stop() {
  asio::post(impl_->io, [d = impl_.get()] { d->begin_stop(); });
}

}  // namespace vanoku::http
