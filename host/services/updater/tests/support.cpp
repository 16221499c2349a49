/*
 * Test helpers: temporary directories, file reading and writing, shell commands, signing with the
 * minisign command-line tool, tar.gz archives, and an HTTP server on loopback. The development key
 * files and the minisign path come from build definitions. The server's accept loop runs on its
 * own thread and serves one connection at a time. Routes are shared with the test thread under a
 * mutex, and the destructor shuts the listener down to end the loop.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace vanoku::updater::testing {

// Two random_device draws make the name unlikely to clash between concurrent runs; removal at
// destruction ignores errors.
TempDir::TempDir() {
  std::random_device rd;
  path = fs::temp_directory_path() / ("vanoku-updater-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent directories are created first. Exec bits are added for owner and group, keeping the other
// permission bits.
void write_file(const fs::path& p, const std::string& content, bool executable) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  if (executable) fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

// Command output is discarded. A non-zero status fails the current test through ASSERT_EQ, which
// returns from this helper only, not from its caller.
void run(const std::string& command) {
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(rc, 0) << command;
}

// The second line of a minisign public-key file is the Base64 key line below the untrusted
// comment.
std::string KeyPair::public_key_line() const {
  std::ifstream in(public_file);
  std::string comment, key;
  std::getline(in, comment);
  std::getline(in, key);
  return key;
}

KeyPair development_key() { return {VANOKU_DEV_SECRET_KEY, VANOKU_DEV_PUBLIC_KEY}; }

// -W creates the secret key without a password and -f overwrites, so calling this twice in one
// directory replaces the pair.
KeyPair new_key(const fs::path& dir) {
  KeyPair k{dir / "other.key", dir / "other.pub"};
  run(std::string(VANOKU_MINISIGN) + " -G -W -f -p '" + k.public_file.string() + "' -s '" + k.secret.string() + "'");
  return k;
}

// -l selects the legacy form that signs the raw bytes; without it the tool signs a hash, which
// verify_file handles through its "ED" branch. The comment is fixed so that tests can find and
// edit it.
std::string sign(const fs::path& file, const KeyPair& key, bool legacy) {
  const fs::path sig = file.string() + ".minisig";
  run(std::string(VANOKU_MINISIGN) + " -S " + (legacy ? "-l " : "") + "-s '" + key.secret.string() + "' -m '" +
      file.string() + "' -x '" + sig.string() + "' -t 'vanoku test release'");
  return read_file(sig);
}

// Archives the directory's contents from inside it, so entry names start with ./ rather than with
// the directory's name.
void make_archive(const fs::path& dir, const fs::path& archive) {
  run("tar -czf '" + archive.string() + "' -C '" + dir.string() + "' .");
}

// Binds port 0 on loopback so that the kernel picks a free port, which getsockname reads back. The
// accept thread starts only after port_ is set.
HttpServer::HttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 16);
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

// shutdown makes the blocked accept fail, so loop returns and the join can finish.
HttpServer::~HttpServer() {
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
}

void HttpServer::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads until the blank line that ends the headers and ignores any request body. The path is the
// text between the first two spaces of the request line, and unknown paths get a 404. Every reply
// carries Connection: close and the socket is then closed, so when announce_length is false the
// client finds the end of the body only at the close.
void HttpServer::loop() {
  for (;;) {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    auto start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    Reply reply{404, "not found", true};
    {
      std::lock_guard lock(mutex_);
      if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n";
    if (reply.announce_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "\r\n";
    std::string out = head + reply.body;
    for (size_t sent = 0; sent < out.size();) {
      auto n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(c);
  }
}

}  // namespace vanoku::updater::testing
