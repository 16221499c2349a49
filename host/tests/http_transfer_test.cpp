// The HTTP client's transfers against a small local server: many open bodies at once on a
// small pool, bodies larger than the client buffers, and cancelling a request still queued.
#include "fake_shell.hpp"
#include "services/base64.hpp"
#include "services/http_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {
using namespace vanoku;
using namespace std::chrono_literals;
namespace json = boost::json;

constexpr size_t big_size = 20 << 20;  // more than the client buffers for one body
char big_byte(size_t i) { return static_cast<char>(i * 31 % 251); }

// GET /small answers "ok"; GET /big answers big_size bytes; GET /hold answers the headers and
// a first piece, then holds the body open until release().
class TestServer {
 public:
  TestServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no test server");
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::lock_guard lock(m_);
        connections_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  ~TestServer() {
    release();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accept_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(m_);
      connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int seen(const std::string& path) {
    std::lock_guard lock(m_);
    return seen_[path];
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  static void send_all(int c, std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void serve(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    auto sp = request.find(' ');
    std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    {
      std::lock_guard lock(m_);
      ++seen_[path];
    }
    if (path == "/small") {
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    } else if (path == "/big") {
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big_size) + "\r\nConnection: close\r\n\r\n");
      std::string block(64 << 10, '\0');
      for (size_t at = 0; at < big_size; at += block.size()) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = big_byte(at + i);
        send_all(c, block);
      }
    } else if (path == "/sink") {  // reads the body and answers its length and how many bytes differ from big_byte
      auto head_end = request.find("\r\n\r\n") + 4;
      auto at = request.find("Content-Length: ");
      size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
      size_t got = 0, wrong = 0;
      auto take = [&](const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) wrong += data[i] != big_byte(got + i);
        got += n;
      };
      take(request.data() + head_end, request.size() - head_end);
      while (got < length) {
        auto n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        take(buf, static_cast<size_t>(n));
      }
      std::string answer = std::to_string(got) + " " + std::to_string(wrong);
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
    } else if (path == "/hold") {
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n" + std::string(1000, 'h'));
      std::unique_lock lock(m_);
      released_cv_.wait(lock, [this] { return released_; });
    } else {
      send_all(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::mutex m_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, int> seen_;
  std::vector<std::thread> connections_;
};

// The HTTP client on its own pool, called as the bridge calls it; replies are collected by
// the test, which runs the posted main-thread tasks itself.
struct Client {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vanoku-transfer-" + std::to_string(::getpid()));
  services::TaskPool pool;
  services::Commands commands;
  fakes::FakeShell shell;
  fakes::FakeWindow& window = shell.add("main");
  std::unique_ptr<services::Service> http;

  Client(const std::string& origin, unsigned workers) : pool(workers) {
    http = services::http_service(origin, (dir / ".cookies").string(), pool);
    http->register_commands(commands);
  }
  ~Client() {
    http->shutdown();
    std::filesystem::remove_all(dir);
  }

  // Starts a command; the returned outcome is filled in when it answers.
  std::shared_ptr<std::optional<services::Outcome>> start(std::string_view cmd, json::object args) {
    auto out = std::make_shared<std::optional<services::Outcome>>();
    auto kept = std::make_shared<json::object>(std::move(args));
    commands.run(services::Call{cmd, shell, window, *kept}, [out, kept](services::Outcome o) { *out = std::move(o); });
    return out;
  }
  services::Outcome call(std::string_view cmd, json::object args) {
    auto out = start(cmd, std::move(args));
    EXPECT_TRUE(shell.run_until([&] { return out->has_value(); })) << cmd << " did not answer";
    return out->value_or(services::Outcome::failure("no answer"));
  }
  std::uint64_t prepare(const std::string& url) {
    auto out = call("http.prepare", {{"url", url}});
    EXPECT_TRUE(out.ok) << out.error;
    return out.ok ? out.value.to_number<std::uint64_t>() : 0;
  }
  // The whole body, read piece by piece; the error text when a read fails.
  std::string read_all(std::uint64_t rid, std::string* error = nullptr) {
    std::string body;
    for (;;) {
      auto out = call("http.read_body", {{"rid", rid}});
      if (!out.ok) {
        if (error) *error = out.error;
        return body;
      }
      auto bytes = out.bytes.value_or(std::string(1, '\1'));
      if (bytes.back() == '\1') return body;
      body.append(bytes, 0, bytes.size() - 1);
    }
  }
};

TEST(HttpTransfers, OpenBodiesBeyondThePoolSizeDoNotHoldBackOtherRequests) {
  TestServer server;
  Client client(server.origin(), 2);
  std::vector<std::uint64_t> held;
  std::vector<std::shared_ptr<std::optional<services::Outcome>>> sends;
  for (int i = 0; i < 6; ++i) {
    held.push_back(client.prepare(server.origin() + "/hold"));
    sends.push_back(client.start("http.send", {{"rid", held.back()}}));
  }
  // Every held request has its reply head while none of their bodies has ended.
  ASSERT_TRUE(client.shell.run_until([&] {
    return std::all_of(sends.begin(), sends.end(), [](const auto& s) { return s->has_value(); });
  }));
  for (const auto& s : sends) EXPECT_EQ((*s)->value.at("status").to_number<int>(), 200) << (*s)->error;

  auto small = client.prepare(server.origin() + "/small");
  auto reply = client.call("http.send", {{"rid", small}});
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(client.read_all(small), "ok");

  // Cancelling a held body fails its read with the cancellation.
  for (auto rid : held) {
    auto read = client.start("http.read_body", {{"rid", rid}});
    ASSERT_TRUE(client.shell.run_until([&] { return read->has_value(); }));  // the first piece
    EXPECT_TRUE((*read)->ok);
    EXPECT_TRUE(client.call("http.cancel_body", {{"rid", rid}}).ok);
    std::string error;
    client.read_all(rid, &error);
    EXPECT_EQ(error, "Request cancelled");
  }
}

TEST(HttpTransfers, ABodyLargerThanTheBuffersArrivesWholeAndInOrderWhileReadSlowly) {
  TestServer server;
  Client client(server.origin(), 2);
  auto rid = client.prepare(server.origin() + "/big");
  ASSERT_TRUE(client.call("http.send", {{"rid", rid}}).ok);
  std::this_thread::sleep_for(300ms);  // the transfer fills the buffers and waits for the reader
  auto body = client.read_all(rid);
  ASSERT_EQ(body.size(), big_size);
  size_t wrong = 0;
  for (size_t i = 0; i < body.size(); ++i) wrong += body[i] != big_byte(i);
  EXPECT_EQ(wrong, 0u);
}

// The page's pieces of big_byte, from `from` for `n` bytes, as a write_body call carries them.
json::object piece(std::uint64_t rid, size_t from, size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = big_byte(from + i);
  return {{"rid", rid}, {"data", services::base64_encode(bytes)}};
}

TEST(HttpTransfers, AStreamedBodyIsSentAsWrittenAndTheHostHoldsOnlyABoundedPartOfIt) {
  TestServer server;
  Client client(server.origin(), 2);
  constexpr size_t mib = 1 << 20;
  auto prepared = client.call("http.prepare", {{"url", server.origin() + "/sink"}, {"method", "PUT"}, {"bodyLength", big_size}});
  ASSERT_TRUE(prepared.ok) << prepared.error;
  auto rid = prepared.value.to_number<std::uint64_t>();

  // Before the send nothing is read: writes are answered until the host holds 8 MiB, then one waits.
  size_t written = 0;
  for (; written < 8 * mib; written += mib) ASSERT_TRUE(client.call("http.write_body", piece(rid, written, mib)).ok);
  auto waiting = client.start("http.write_body", piece(rid, written, mib));
  client.shell.run_until([] { return false; }, 200ms);
  EXPECT_FALSE(waiting->has_value()) << "a write was taken beyond the host's buffer";
  EXPECT_FALSE(client.call("http.write_body", piece(rid, written, mib)).ok);  // one write at a time

  auto send = client.start("http.send", {{"rid", rid}});
  ASSERT_TRUE(client.shell.run_until([&] { return waiting->has_value(); }));
  EXPECT_TRUE((*waiting)->ok) << (*waiting)->error;
  for (written += mib; written < big_size; written += mib) {
    auto out = client.call("http.write_body", piece(rid, written, std::min(mib, big_size - written)));
    ASSERT_TRUE(out.ok) << out.error;
  }
  ASSERT_TRUE(client.shell.run_until([&] { return send->has_value(); }));
  ASSERT_TRUE((*send)->ok) << (*send)->error;
  EXPECT_EQ(client.read_all(rid), std::to_string(big_size) + " 0");  // whole and in order
}

TEST(HttpTransfers, StreamedBodyWritesOutsideTheDeclaredLengthOrAfterACancelFail) {
  TestServer server;
  Client client(server.origin(), 2);
  auto get = client.call("http.prepare", {{"url", server.origin() + "/sink"}, {"bodyLength", 10}});
  EXPECT_FALSE(get.ok);  // a GET has no body
  auto undeclared = client.prepare(server.origin() + "/sink");
  EXPECT_EQ(client.call("http.write_body", piece(undeclared, 0, 4)).error, "http.write_body: prepare declared no bodyLength");

  auto rid = client.call("http.prepare", {{"url", server.origin() + "/sink"}, {"method", "POST"}, {"bodyLength", 10}})
                 .value.to_number<std::uint64_t>();
  EXPECT_TRUE(client.call("http.write_body", piece(rid, 0, 6)).ok);
  EXPECT_EQ(client.call("http.write_body", piece(rid, 6, 5)).error, "http.write_body: more than the declared bodyLength");

  // Cancelled while the transfer waits for the rest of the body: the send and later writes fail.
  auto send = client.start("http.send", {{"rid", rid}});
  client.shell.run_until([] { return false; }, 100ms);
  EXPECT_TRUE(client.call("http.cancel", {{"rid", rid}}).ok);
  ASSERT_TRUE(client.shell.run_until([&] { return send->has_value(); }));
  EXPECT_EQ((*send)->error, "Request cancelled");
  EXPECT_FALSE(client.call("http.write_body", piece(rid, 6, 4)).ok);
}

TEST(HttpTransfers, ARequestCancelledWhileQueuedEndsWithoutAConnection) {
  TestServer server;
  Client client(server.origin(), 1);
  std::promise<void> started, release;
  client.pool.submit([&] {
    started.set_value();
    release.get_future().wait();
  });
  started.get_future().wait();  // the only worker is busy: the request waits in the queue

  auto rid = client.prepare(server.origin() + "/small");
  auto send = client.start("http.send", {{"rid", rid}});
  EXPECT_TRUE(client.call("http.cancel", {{"rid", rid}}).ok);
  ASSERT_TRUE(client.shell.run_until([&] { return send->has_value(); }));
  EXPECT_FALSE((*send)->ok);
  EXPECT_EQ((*send)->error, "Request cancelled");

  release.set_value();
  auto next = client.prepare(server.origin() + "/small");
  ASSERT_TRUE(client.call("http.send", {{"rid", next}}).ok);
  EXPECT_EQ(client.read_all(next), "ok");
  EXPECT_EQ(server.seen("/small"), 1);
}

}  // namespace
