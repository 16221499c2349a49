// Outgoing mail: the outbox without an SMTP server, and delivery to one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "mail/mailer.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Each accepted message becomes one row of the outbox table, read back here column by column. The
// refused sends below must leave that count at one.
TEST(Mail, KeepsMailInTheOutboxWithoutSmtp) {
  TestService svc;
  svc.app().mailer->send({.to = "site@example.com", .subject = "Permit approved", .text = "Permit 12 is approved.",
                          .html = "<p>Permit 12 is approved.</p>"});
  auto rows = svc.app().db->query("SELECT to_address, subject, text_body, html_body FROM outbox");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("to_address"), "site@example.com");
  EXPECT_EQ(rows[0].text("subject"), "Permit approved");
  EXPECT_EQ(rows[0].text("html_body"), "<p>Permit 12 is approved.</p>");
  // header injection through the subject or address is refused
  EXPECT_THROW(svc.app().mailer->send({.to = "a@example.com", .subject = "Hi\r\nBcc: all@example.com", .text = "x"}),
               std::runtime_error);
  EXPECT_THROW(svc.app().mailer->send({.to = "a@example.com\r\nBcc: b@example.com", .subject = "Hi", .text = "x"}),
               std::runtime_error);
  // Still one row, because both refused sends threw before anything was stored.
  EXPECT_EQ(svc.app().db->query("SELECT id FROM outbox").size(), 1u);
}

// A one-connection SMTP server that accepts whatever it is sent and keeps the conversation.
class SmtpReceiver {
 public:
  // The zeroed address leaves sin_port at 0, so the kernel picks a free loopback port, and
  // getsockname reads that port back. The thread starts last, so port is already set when the
  // constructor returns.
  SmtpReceiver() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SmtpReceiver() { finish(); }
  // Waits for the conversation to end (the client's QUIT), or ends the wait for one.
  void finish() {
    // A second call, such as the destructor's after the test's own, returns here.
    if (!thread_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    // Shutting the listener down wakes a thread still blocked in accept, which then returns. Once
    // a client is connected, join waits for its QUIT or for the connection to close. The test
    // reads commands and message only after this point, so the two threads never use them at once.
    thread_.join();
    ::close(listener_);
  }
  unsigned short port = 0;
  // Command lines in arrival order, without their CR LF. DATA bodies are not included.
  std::vector<std::string> commands;
  std::string message;

 private:
  void serve() {
    int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of raising SIGPIPE.
    auto say = [&](const std::string& s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); };
    say("220 receiver ready\r\n");
    std::string buffer;
    bool in_data = false;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (;;) {
        if (in_data) {
          auto end = buffer.find("\r\n.\r\n");
          if (end == std::string::npos) break;
          // Take a buffer holding the body Hi, then the dot line, then QUIT. Here end is 2, so
          // message keeps Hi with its CR LF. Erasing end + 5 drops the five-byte terminator and
          // leaves QUIT for the next pass.
          message = buffer.substr(0, end + 2);
          buffer.erase(0, end + 5);
          in_data = false;
          say("250 queued\r\n");
          continue;
        }
        auto eol = buffer.find("\r\n");
        if (eol == std::string::npos) break;
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        commands.push_back(line);
        // The EHLO reply spans two lines: 250- marks a continuation, and 250 with a space marks
        // the last line.
        if (line.starts_with("EHLO")) say("250-receiver\r\n250 SIZE 1000000\r\n");
        else if (line == "DATA") say("354 go ahead\r\n"), in_data = true;
        else if (line == "QUIT") { say("221 bye\r\n"); ::close(c); return; }
        else say("250 OK\r\n");
      }
    }
    ::close(c);
  }
  int listener_;
  std::thread thread_;
};

// The receiver's port goes into the smtp URL. The sender carries a display name, which the
// envelope drops and the From header keeps.
TEST(Mail, DeliversThroughSmtpWhenConfigured) {
  SmtpReceiver receiver;
  TempDir dir;
  core::Settings settings = core::parse_settings({"--data-dir", dir.path.string(), "--smtp-url",
                                                  "smtp://127.0.0.1:" + std::to_string(receiver.port),
                                                  "--mail-from", "Vanoku <mail@vanoku.example>"});
  db::Database db((dir.path / "mail.db").string(), 1);
  auto mailer = mail::make_mailer(settings, db);
  mailer->send({.to = "site@example.com", .subject = "Permit approved", .text = "Permit 12 is approved.\n",
                .html = "<p>Permit 12 is approved.</p>"});
  receiver.finish();
  EXPECT_NE(std::find(receiver.commands.begin(), receiver.commands.end(), "MAIL FROM:<mail@vanoku.example>"),
            receiver.commands.end());
  EXPECT_NE(std::find(receiver.commands.begin(), receiver.commands.end(), "RCPT TO:<site@example.com>"),
            receiver.commands.end());
  // The text body ends with a bare newline but is expected with CR LF in the message.
  for (const char* part : {"From: Vanoku <mail@vanoku.example>\r\n", "To: site@example.com\r\n",
                           "Subject: Permit approved\r\n", "Content-Type: multipart/alternative;",
                           "Permit 12 is approved.\r\n", "<p>Permit 12 is approved.</p>"})
    EXPECT_NE(receiver.message.find(part), std::string::npos) << part;
}

TEST(Mail, ReportsAnUnreachableSmtpServer) {
  TempDir dir;
  core::Settings settings = core::parse_settings({"--data-dir", dir.path.string(), "--smtp-url", "smtp://127.0.0.1:1"});
  db::Database db((dir.path / "mail.db").string(), 1);
  // make_mailer and send both sit inside the expectation, so a runtime_error from either one
  // satisfies it.
  EXPECT_THROW(mail::make_mailer(settings, db)->send({.to = "a@example.com", .subject = "Hi", .text = "x"}),
               std::runtime_error);
}

}  // namespace
}  // namespace vanoku::testing
