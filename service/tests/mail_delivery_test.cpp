// Project mail against real mail servers on loopback: an SMTP server (Debian's aiosmtpd) that
// delivers into a Maildir, and Dovecot serving that Maildir over IMAP, both started here on free
// ports with a configuration written by the test (unprivileged: as nobody when the test runs as
// root). A mail to an outside address arrives with its attachment intact and a reply token in its
// Reply-To; the outside person's answer, sent back by SMTP, is fetched over IMAP and filed in the
// thread with its attachment; messages without a valid token are refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <boost/json.hpp>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/mail/inbound.hpp"
#include "mail/outbox.hpp"
#include "mail/mailer.hpp"
#include "tests/support.hpp"

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace vanoku;

namespace {

// Binds a loopback socket with port zero so the kernel picks a free port. It reads the number back
// with getsockname and closes the socket; a server is started on that port afterwards.
unsigned short free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// The greeting of the server on the port, or "" when nothing answers yet.
std::string greeting(unsigned short port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string out;
  // A failed connect leaves out empty, which wait_for treats as not ready yet.
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // A five-second receive timeout stops a server that accepts but never speaks from blocking the
    // wait.
    timeval tv{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[512];
    // A single recv of up to 512 bytes is enough to hold a greeting banner.
    auto n = ::recv(s, buf, sizeof buf, 0);
    if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
  }
  ::close(s);
  return out;
}

// Reads the whole file as bytes; a missing file gives an empty string. It is used to add server
// logs to error messages.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The two servers, each a child of this process in a directory of its own.
class MailServers {
 public:
  // Each instance works in its own directory under the temp directory, named with a new id, so
  // runs don't share a Maildir, sockets or logs.
  MailServers() : dir_(fs::temp_directory_path() / ("vanoku-mail-" + core::new_id())) {
    // A missing tool fails the setup with a message instead of a long wait for a server that
    // cannot start.
    for (const char* tool : {"/usr/sbin/dovecot", "/usr/bin/python3"})
      if (!fs::exists(tool)) throw std::runtime_error(std::string(tool) + " is missing: ./x installs tools/apt-packages.txt");
    // Maildir's cur, new and tmp must exist before either server runs: the SMTP handler delivers
    // into it and Dovecot serves it as INBOX.
    for (const char* sub : {"run", "state", "home", "Maildir/cur", "Maildir/new", "Maildir/tmp"}) fs::create_directories(dir_ / sub);
    smtp_port = free_port();
    imap_port = free_port();
    const auto d = dir_.string();
    std::ofstream(dir_ / "dovecot.conf") << "protocols = imap\nlisten = 127.0.0.1\nbase_dir = " << d << "/run\nstate_dir = " << d
                                         << "/state\nlog_path = " << d << "/dovecot.log\nssl = no\ndisable_plaintext_auth = no\n"
                                         << "auth_mechanisms = plain login\ndefault_login_user = " << user() << "\n"
                                         << "default_internal_user = " << user() << "\ndefault_internal_group = " << group()
                                         << "\nfirst_valid_uid = 1\nmail_location = maildir:" << d << "/Maildir\n"
                                         << "passdb {\n  driver = static\n  args = password=" << kPassword << "\n}\n"
                                         << "userdb {\n  driver = static\n  args = uid=" << user() << " gid=" << group()
                                         << " home=" << d << "/home\n}\n"
                                         << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n"
                                         << "    port = " << imap_port << "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n"
                                         << "service anvil {\n  chroot =\n}\n";
    // As root, the directory is opened to all and chowned to 65534, because spawn runs the servers
    // unprivileged through setpriv.
    if (::geteuid() == 0) fs::permissions(dir_, fs::perms::all), chown_tree();
    // -F keeps Dovecot in the foreground, so the pid spawn returns stays the server and waitpid
    // can see it exit.
    imap_ = spawn({"/usr/sbin/dovecot", "-F", "-c", d + "/dovecot.conf"}, dir_ / "dovecot.out");
    start_smtp();
    // Ready when the port greets as the server started here (the machine may run others).
    wait_for(imap_port, imap_, "Dovecot", dir_ / "dovecot.log");
  }
  // The SMTP server goes away (its port refuses connections) and comes back on the same port.
  void stop_smtp() {
    // SIGTERM followed by a blocking waitpid, so by the time stop_smtp returns the child is gone.
    if (smtp_ > 0) ::kill(smtp_, SIGTERM), ::waitpid(smtp_, nullptr, 0);
    smtp_ = -1;
  }
  void start_smtp() {
    // aiosmtpd with -n (no setuid) listens on the fixed smtp_port. Its Mailbox handler writes each
    // message into the Maildir that Dovecot serves.
    smtp_ = spawn({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(smtp_port), "-c",
                   "aiosmtpd.handlers.Mailbox", (dir_ / "Maildir").string()},
                  dir_ / "smtp.log");
    // start_smtp returns only once the greeting is heard. After stop_smtp, the restart reuses
    // smtp_port, and URLs already held in settings stay valid.
    wait_for(smtp_port, smtp_, "Python SMTP", dir_ / "smtp.log");
  }
  // Both children are stopped and reaped before the directory is removed. The error_code overload
  // keeps cleanup from throwing inside a destructor.
  ~MailServers() {
    for (pid_t p : {smtp_, imap_})
      if (p > 0) ::kill(p, SIGTERM), ::waitpid(p, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The user name is mailbox with the static password; the static passdb accepts it.
  std::string imap_url() const { return "imap://mailbox:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(imap_port) + "/INBOX"; }
  std::string smtp_url() const { return "smtp://127.0.0.1:" + std::to_string(smtp_port); }

  // Chosen once in the constructor and kept across stop_smtp and start_smtp.
  unsigned short smtp_port = 0, imap_port = 0;

 private:
  static constexpr const char* kPassword = "loopback-only";
  // Runs as nobody when root, else as $USER, falling back to nobody when USER is unset. The same
  // names go into the Dovecot config.
  static std::string user() { return ::geteuid() == 0 ? "nobody" : std::string(::getenv("USER") ? ::getenv("USER") : "nobody"); }
  static std::string group() { return ::geteuid() == 0 ? "nogroup" : user(); }

  void chown_tree() {
    // recursive_directory_iterator does not yield dir_ itself, so it is chowned separately
    // afterwards.
    for (auto& e : fs::recursive_directory_iterator(dir_)) ::chown(e.path().c_str(), 65534, 65534);
    ::chown(dir_.c_str(), 65534, 65534);
  }

  pid_t spawn(std::vector<std::string> args, const fs::path& log) {
    // As root, setpriv drops the child to nobody/nogroup with no supplementary groups before the
    // server starts.
    if (::geteuid() == 0)
      args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      auto out = std::fopen(log.c_str(), "w");
      // Stdout and stderr go to the log file, which wait_for quotes when the server dies or never
      // greets.
      if (out) ::dup2(::fileno(out), 1), ::dup2(::fileno(out), 2);
      std::vector<char*> argv;
      // argv points into the buffers of the child's copy of args, which live until execv replaces
      // the process.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  void wait_for(unsigned short port, pid_t pid, const std::string& banner, const fs::path& log) {
    // Up to 120 seconds, polling every 50 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      auto said = greeting(port);
      if (said.find(banner) != std::string::npos) return;
      // WNOHANG reaps the child if it has exited, so a crash is reported at once with its log
      // rather than after the full deadline.
      if (::waitpid(pid, nullptr, WNOHANG) == pid)
        throw std::runtime_error("the server on port " + std::to_string(port) + " stopped: " + read_file(log));
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("no greeting with \"" + banner + "\" on port " + std::to_string(port) + ": " + said + read_file(log));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  fs::path dir_;
  // -1 means no child. The destructor and stop_smtp signal only positive pids.
  pid_t smtp_ = -1, imap_ = -1;
};

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. Returning the
// full size tells curl every byte was taken.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request per call on a fresh handle. Without a command, a URL ending in ;UID= makes libcurl
// fetch that message's raw text.
std::string imap(const std::string& url, const std::string& command = "") {
  CURL* curl = curl_easy_init();
  std::string out;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!command.empty()) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  auto rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Any transfer error becomes an exception carrying curl's message, failing the test at the call.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("IMAP: ") + curl_easy_strerror(rc));
  return out;
}

class MailDelivery : public vanoku::testing::RouterTest {
 protected:
  // The servers start after RouterTest::SetUp, then the app is rebuilt. reset first destroys the
  // app RouterTest made, and make_app creates one pointing at these servers.
  void SetUp() override {
    RouterTest::SetUp();
    servers_ = std::make_unique<MailServers>();
    app_.reset();
    app_ = make_app(same_settings());
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    // Loads default mail types, statuses and responses for the project. Among the types is one
    // named RFI, whose id every send here uses.
    for (const char* kind : {"mail-types", "mail-statuses", "mail-responses"})
      ASSERT_EQ(post("/api/projects/" + project_ + "/mail/templates/" + kind + "/defaults", owner_, {}).status, 200);
    auto page = get(pages() + "/create", owner_);
    // rfi_ stays empty if no type is named RFI.
    for (const auto& t : page.body.at("mailTypes").as_array())
      if (t.at("name") == "RFI") rfi_ = std::string(t.at("id").as_string());
  }
  void TearDown() override {
    // RouterTest's teardown runs while the servers are still up; they stop last.
    RouterTest::TearDown();
    servers_.reset();
  }
  std::string pages() const { return "/api/project/" + org_ + "/" + project_ + "/mail"; }

  // Sends a message as the outside person through the same SMTP server.
  void send_from_outside(const std::string& to, const std::string& subject, std::vector<mail::MailAttachment> files = {}) {
    // A mailer of its own, whose settings name only the SMTP server and the outside sender. It
    // delivers into the same Maildir the app polls over IMAP.
    core::Settings s;
    s.smtp_url = servers_->smtp_url();
    s.mail_from = "Casey Consultant <consultant@outside.example>";
    auto mailer = mail::make_mailer(s, *app_->db);
    mailer->send({.to = to, .subject = subject, .text = "Confirmed: RL 42.150 governs.", .html = "",
                  .attachments = std::move(files)});
  }

  // Sends a mail to outside addresses; answers its id.
  std::string send_to(const std::vector<std::string>& to, const std::string& subject) {
    json::array addresses;
    for (const auto& a : to) addresses.push_back(json::value(a));
    json::object form{{"mailType", rfi_}, {"to", addresses}, {"subject", subject}, {"body", "<p>Please confirm.</p>"}};
    auto sent = post("/api/projects/" + project_ + "/mail?action=send", owner_, form);
    // EXPECT rather than ASSERT, since the helper returns a value; a failed send then throws at
    // body.at("id").
    EXPECT_EQ(sent.status, 200) << sent.raw;
    return std::string(sent.body.at("id").as_string());
  }
  // The delivery of the mail's first outside recipient as its page shows it.
  json::object delivery_of(const std::string& mail_id) {
    auto page = get(pages() + "/" + mail_id, owner_);
    const auto& r = page.body.at("mailItem").at("recipients").as_array().at(0);
    // An empty object when no delivery is shown, so a later at() on it throws and fails the test.
    return r.at("delivery").is_object() ? r.at("delivery").as_object() : json::object{};
  }
  // (recipient, subject) of every message in the mailbox.
  std::multiset<std::pair<std::string, std::string>> mailbox() {
    // A multiset keeps duplicates, so a message delivered twice counts twice.
    std::multiset<std::pair<std::string, std::string>> out;
    auto found = imap(servers_->imap_url(), "UID SEARCH ALL");
    std::smatch line;
    // No SEARCH line means an empty result. The capture is the space-separated UID list: "* SEARCH
    // 1 2 3" yields " 1 2 3".
    if (!std::regex_search(found, line, std::regex(R"(\* SEARCH([ 0-9]*))"))) return out;
    std::istringstream uids(line[1].str());
    for (std::string uid; uids >> uid;) {
      auto message = mail::parse_message(imap(servers_->imap_url() + "/;UID=" + uid));
      // An empty recipient list is recorded as "" so the message still counts.
      out.emplace(message.recipients.empty() ? "" : message.recipients[0], message.subject);
    }
    return out;
  }
  core::Settings same_settings() {
    // Every app made in this fixture, the first or a second instance, shares these servers and
    // this reply address. Its plus-addressed form carries a mail's reply token.
    return settings({"--smtp-url", servers_->smtp_url(), "--mail-from", "Vanoku <mail@vanoku.test>", "--mail-reply-address",
                     "replies@vanoku.test", "--imap-url", servers_->imap_url()});
  }

  std::unique_ptr<MailServers> servers_;
  std::string owner_, org_, project_, rfi_;
};

// false runs on SQLite and true on PostgreSQL, as the skip in the two-instance test shows.
INSTANTIATE_TEST_SUITE_P(Databases, MailDelivery, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(MailDelivery, OutsideRecipientGetsTheAttachmentAndTheirEmailedReplyLandsInTheThread) {
  std::string bytes;
  // 4096 bytes cycling through 0 to 255 sixteen times, so the attachment holds every byte value,
  // nul and high bytes included.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i % 256);
  const std::string key = "projects/" + project_ + "/mail/" + core::new_id() + ".bin";
  // The file is stored and registered in document_files under a key in the project's mail area.
  // The form then refers to it as a local attachment by that key.
  app_->storage->put(key, bytes);
  app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
                 "content_length, date_created) VALUES ($1, $2, $3, $4, $5, 'application/octet-stream', $6, $7)",
                 {core::new_id(), org_, project_, "Prüfbericht Beton.bin", key, static_cast<std::int64_t>(bytes.size()), core::now_text()});
  json::object form{{"mailType", rfi_},
                    {"to", json::array{"consultant@outside.example"}},
                    {"subject", "Béton levels at C4"},
                    {"body", "<p>Which level governs?</p>"},
                    {"attachments", json::array{json::object{{"attachmentType", "local"}, {"name", "Prüfbericht Beton.bin"}, {"key", key}}}}};
  auto sent = post("/api/projects/" + project_ + "/mail?action=send", owner_, form);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  const std::string mail_id(sent.body.at("id").as_string());
  // Queued for the background runner, which hands it to SMTP.
  EXPECT_EQ(delivery_of(mail_id).at("status"), "queued");
  // run_due answers how many jobs ran: here the single send job.
  EXPECT_EQ(app_->jobs->run_due(), 1);
  EXPECT_EQ(app_->db->query("SELECT id FROM outbox WHERE delivery <> 'sent'").size(), 0u) << "every message went out";
  EXPECT_EQ(delivery_of(mail_id).at("status"), "sent");

  // The e-mail as the outside person's mailbox holds it.
  auto found = imap(servers_->imap_url(), "UID SEARCH ALL");
  std::smatch uid;
  // The mailbox starts empty, so the first UID found belongs to the mail just sent.
  ASSERT_TRUE(std::regex_search(found, uid, std::regex(R"(\* SEARCH (\d+))"))) << found;
  auto raw = imap(servers_->imap_url() + "/;UID=" + uid[1].str());
  auto message = mail::parse_message(raw);
  // Searched for rather than compared, because the delivered subject carries a bracketed mail
  // number in front, as the two-instance test expects.
  EXPECT_EQ(message.subject.find("Béton levels at C4") != std::string::npos, true) << message.subject;
  ASSERT_EQ(message.attachments.size(), 1u);
  EXPECT_EQ(message.attachments[0].name, "Prüfbericht Beton.bin");
  EXPECT_EQ(message.attachments[0].bytes, bytes) << "the attachment arrives byte for byte";
  EXPECT_NE(message.html.find("Which level governs?"), std::string::npos);
  auto token = app_->db->query_one("SELECT reply_token FROM mails WHERE id = $1", {mail_id})->text("reply_token");
  const std::string reply_to = "replies+" + token + "@vanoku.test";
  EXPECT_NE(raw.find("Reply-To: " + reply_to), std::string::npos) << raw.substr(0, 800);

  // Messages without a valid token are refused; the answer to the Reply-To is filed with its file.
  send_from_outside("replies@vanoku.test", "No token at all");
  // A random token that no mail holds.
  send_from_outside("replies+" + core::random_token(18) + "@vanoku.test", "A guessed token");
  // The length constructor keeps the nul byte inside the content.
  const std::string answer_bytes = std::string("%PDF-1.4\n\x00\x01\x02 answer", 18);
  send_from_outside(reply_to, "RE: Béton levels at C4", {{"Antwort.pdf", "application/pdf", answer_bytes}});
  // Of the three messages only the one with the real token is filed. The second poll files
  // nothing, so a message already read is not filed again.
  EXPECT_EQ(mail::poll_mailbox(*app_), 1);
  EXPECT_EQ(mail::poll_mailbox(*app_), 0) << "a message is filed once";

  auto page = get(pages() + "/" + mail_id, owner_);
  ASSERT_EQ(page.status, 200) << page.raw;
  // The reply appears as the only child of the first thread entry.
  const auto& children = page.body.at("thread").as_array().at(0).at("children").as_array();
  ASSERT_EQ(children.size(), 1u);
  const std::string reply_id(children[0].at("id").as_string());
  auto reply = get(pages() + "/" + reply_id, owner_).body.at("mailItem").as_object();
  EXPECT_EQ(reply.at("inboundFromEmail"), "consultant@outside.example");
  EXPECT_EQ(reply.at("subject"), "RE: Béton levels at C4");
  EXPECT_NE(std::string(reply.at("body").as_string()).find("RL 42.150 governs"), std::string::npos);
  ASSERT_EQ(reply.at("attachments").as_array().size(), 1u);
  const auto& file = reply.at("attachments").as_array()[0];
  EXPECT_EQ(file.at("name"), "Antwort.pdf");
  // Reads from offset 0 up to the expected length; the resize to the count actually read makes a
  // short read show up as a mismatch.
  auto stored = app_->storage->open(std::string(file.at("key").as_string()), 0, answer_bytes.size());
  ASSERT_TRUE(stored);
  std::string got(answer_bytes.size(), '\0');
  got.resize(stored->read(got.data(), got.size()));
  EXPECT_EQ(got, answer_bytes);
  // Exactly one inbound mail row: the refused messages left none.
  EXPECT_EQ(app_->db->query("SELECT id FROM mails WHERE inbound_from_email IS NOT NULL").size(), 1u);
}

TEST_P(MailDelivery, TwoInstancesHandEachQueuedMessageToSmtpOnce) {
  // Two app instances need a shared database server.
  if (!GetParam()) GTEST_SKIP() << "SQLite serves one instance";
  auto other = make_app(same_settings());
  std::set<std::pair<std::string, std::string>> expected;
  for (int i = 0; i < 6; ++i) {
    const std::string subject = "Slab pour " + std::to_string(i);
    send_to({"site" + std::to_string(i) + "@outside.example", "office@outside.example"}, subject);
    // Each mail goes to two addresses, so 6 mails make 12 expected pairs. The delivered subject is
    // the mail number in brackets before the subject, e.g. "[number] Slab pour 0".
    auto number = app_->db->query_one("SELECT mail_number FROM mails WHERE subject = $1", {subject})->text("mail_number");
    for (const auto& to : {"site" + std::to_string(i) + "@outside.example", std::string("office@outside.example")})
      expected.emplace(to, "[" + number + "] " + subject);
  }
  // Both instances drain the queue at once, each in two threads.
  std::latch start(4);
  std::vector<std::thread> threads;
  for (auto* runner : {app_->jobs.get(), other->jobs.get(), app_->jobs.get(), other->jobs.get()})
    threads.emplace_back([&, runner] {
      // arrive_and_wait holds each thread until all four have arrived, so the runners compete for
      // the same jobs at once.
      start.arrive_and_wait();
      runner->run_due();
    });
  for (auto& t : threads) t.join();
  // attempts = 1 on every sent row shows no message was claimed twice; the mailbox checks below
  // show none reached SMTP twice.
  EXPECT_EQ(app_->db->query("SELECT id FROM outbox WHERE delivery = 'sent' AND attempts = 1").size(), expected.size());
  auto got = mailbox();
  EXPECT_EQ(got.size(), expected.size()) << "each message exactly once";
  // Turning the multiset into a set compares contents, after the size check has already ruled out
  // duplicates.
  EXPECT_EQ(std::set(got.begin(), got.end()), expected);
}

TEST_P(MailDelivery, AMessageTheSmtpServerRefusedIsRetriedLaterAndTheMailShowsIt) {
  // With SMTP down, the send job fails on its first attempt.
  servers_->stop_smtp();
  auto mail_id = send_to({"consultant@outside.example"}, "Setting-out query");
  // A failed send does not count as a job run.
  EXPECT_EQ(app_->jobs->run_due(), 0);
  auto state = delivery_of(mail_id);
  EXPECT_EQ(state.at("status"), "retrying");
  EXPECT_EQ(state.at("attempts"), 1);
  EXPECT_NE(std::string(state.at("error").as_string()).find("SMTP delivery failed"), std::string::npos) << state;
  auto job = app_->db->query_one("SELECT status, run_at FROM background_jobs WHERE kind = $1", {mail::kSendJob});
  EXPECT_EQ(job->text("status"), "pending");
  // run_at is compared as text with now; a later value means a pause before the retry.
  EXPECT_GT(job->text("run_at"), core::now_text()) << "retried after a pause";
  EXPECT_EQ(app_->jobs->run_due(), 0) << "not due yet";
  EXPECT_EQ(delivery_of(mail_id).at("attempts"), 1);

  // The server is back and the pause has passed.
  servers_->start_smtp();
  // Moving run_at to now lets the pause pass without sleeping.
  app_->db->exec("UPDATE background_jobs SET run_at = $1 WHERE kind = $2", {core::now_text(), mail::kSendJob});
  EXPECT_EQ(app_->jobs->run_due(), 1);
  state = delivery_of(mail_id);
  EXPECT_EQ(state.at("status"), "sent");
  // attempts counts both tries.
  EXPECT_EQ(state.at("attempts"), 2);
  EXPECT_TRUE(state.at("error").is_null());
  EXPECT_EQ(mailbox().size(), 1u);

  // A message whose attempts are all used up is given up, and says so.
  servers_->stop_smtp();
  auto lost = send_to({"surveyor@outside.example"}, "Boundary pegs");
  // Setting every pending job to one short of max_attempts makes the next failure its last.
  app_->db->exec("UPDATE background_jobs SET attempts = max_attempts - 1 WHERE status = 'pending'");
  EXPECT_EQ(app_->jobs->run_due(), 0);
  EXPECT_EQ(delivery_of(lost).at("status"), "failed");
  // Exactly one failed job: the send of lost.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(*) AS n FROM background_jobs WHERE status = 'failed'")->integer("n"), 1);
}

TEST_P(MailDelivery, OneInstanceAtATimePollsTheMailboxAndEachPollSchedulesTheNext) {
  auto other = make_app(same_settings());
  // Three schedules, two from app_ and one from other, leave a single pending poll.
  mail::schedule_mailbox_poll(*app_);
  mail::schedule_mailbox_poll(*other);
  mail::schedule_mailbox_poll(*app_);
  auto polls = [&](const std::string& status) {
    return app_->db->query("SELECT run_at, done_by FROM background_jobs WHERE kind = $1 AND status = $2 ORDER BY run_at",
                           {mail::kPollJob, status});
  };
  EXPECT_EQ(polls("pending").size(), 1u) << "every instance schedules the poll as it starts; one holds it";

  auto mail_id = send_to({"consultant@outside.example"}, "Column grid");
  ASSERT_EQ(app_->jobs->run_due(), 2);  // the e-mail goes out, and the first poll (nothing to read yet) runs
  auto token = app_->db->query_one("SELECT reply_token FROM mails WHERE id = $1", {mail_id})->text("reply_token");
  send_from_outside("replies+" + token + "@vanoku.test", "RE: Column grid");

  // Any due poll is run by whichever instance claims it; the reply is filed once.
  app_->db->exec("UPDATE background_jobs SET run_at = $1 WHERE kind = $2 AND status = 'pending'", {core::now_text(), mail::kPollJob});
  // other runs first and claims the due poll; app_'s run then finds it taken.
  other->jobs->run_due();
  app_->jobs->run_due();
  // The reply sent to the token address is filed once, as a child of the mail.
  EXPECT_EQ(app_->db->query("SELECT id FROM mails WHERE parent_id = $1", {mail_id}).size(), 1u);
  auto done = polls("done");
  ASSERT_FALSE(done.empty());
  // done_by records the instance that ran a job; the latest done poll, last by run_at, is checked.
  EXPECT_EQ(done.back().text("done_by"), other->jobs->instance()) << "the instance that claimed the due poll ran it";
  auto next = polls("pending");
  ASSERT_EQ(next.size(), 1u);
  // Compared as text with now: the next poll lies in the future.
  EXPECT_GT(next[0].text("run_at"), core::now_text()) << "the next poll waits imap_poll_seconds";
}

}  // namespace
