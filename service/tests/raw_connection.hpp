#pragma once
// A raw connection to a test service, to send what a well-behaved client would not (slow, pipelined
// or oversized requests) and to see what the server answers before the request is complete.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vanoku::testing {

class RawConnection {
 public:
  // `timeout_s`: a server that never answers or never closes fails the test instead of hanging it.
  // `receive_buffer`: a small one makes a client that does not read hold the server's writes back.
  explicit RawConnection(unsigned short port, int timeout_s = 20, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{timeout_s, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() { ::close(fd_); }

  void send(const std::string& s) { EXPECT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }

  // The reply's status line, read while the connection stays open; "closed" or "timeout" when none comes.
  std::string status_line() {
    std::string all;
    char buf[4096];
    while (all.find("\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return all.empty() ? "closed" : all;
      if (n < 0) return "timeout";
      all.append(buf, static_cast<std::size_t>(n));
    }
    return all.substr(0, all.find("\r\n"));
  }

  // Everything until the server closes the connection; "timeout" when it does not.
  std::string read_until_closed() {
    std::string all;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return all;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? "timeout" : all;
      all.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

}  // namespace vanoku::testing
