/*
 * Runs the service for tests in two ways: as a real HTTP server on an OS-chosen loopback port in a
 * background thread (TestService, reached through libcurl by http_call), or as its router called
 * in-process (RouterTest, parameterised on SQLite versus PostgreSQL). Each fixture owns a TempDir
 * for its data and, when PostgreSQL is chosen, a throwaway schema from fresh_postgres_schema that
 * the PgSchema destructor drops. RouterTest can also own an S3Server child process started through
 * spawn_child. Settings are built before make_app, so the schema and S3 server must exist before
 * the App; helpers such as user, organisation and project then seed data through the database or
 * the API.
 */
#include "tests/support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "auth/sessions.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/in_process.hpp"

namespace vanoku::testing {

std::optional<std::string> postgres_url() {
  const char* v = std::getenv("VANOKU_TEST_PG_URL");
  // An unset variable and an empty one both mean no cluster, so callers skip or throw instead of
  // trying to connect.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::unique_ptr<PgSchema> fresh_postgres_schema() {
  auto base = postgres_url();
  if (!base) return nullptr;
  // The URL gets options=-csearch_path%3D<schema>, joined with "?" or "&" depending on whether the
  // base already has a query, so sessions opened from it resolve unqualified tables in the new
  // schema.
  auto s = std::make_unique<PgSchema>();
  // "t_" plus 16 hex digits of a hash of a random token yields an 18-character lower-case
  // identifier, so it can be spliced unquoted into CREATE and DROP.
  s->schema = "t_" + core::sha256_hex(core::random_token(8)).substr(0, 16);
  // The schema is created over a connection to the base URL, because the schema's own URL would
  // point its search path at a schema that does not yet exist.
  db::open_postgres(*base)->exec_script("CREATE SCHEMA " + s->schema);
  // the application name lets a test find this schema's connections among the cluster's
  s->url = *base + (base->find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + s->schema +
           "&application_name=" + s->schema;
  return s;
}

// Only built when postgres_url had a value, which is read again here. CASCADE drops the tables
// inside, and exceptions are swallowed because a throwing destructor during unwinding would
// terminate the process.
PgSchema::~PgSchema() {
  try {
    db::open_postgres(*postgres_url())->exec_script("DROP SCHEMA " + schema + " CASCADE");
  } catch (...) {
  }
}

TempDir::TempDir() {
  // A random suffix keeps concurrently running tests in separate folders.
  path = std::filesystem::temp_directory_path() / ("vanoku-test-" + core::random_token(9));
  std::filesystem::create_directories(path);
}
TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string HttpResult::header(const std::string& name) const {
  // The lookup is exact, and collect_header stores names in lower case, so callers must pass
  // lower-case names. With a repeated header, one of its values is returned; a missing header
  // gives "".
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

// Throws if the body is not valid JSON.
boost::json::value HttpResult::json() const { return boost::json::parse(body); }

TestService::TestService(ServiceOptions options) {
  // Port 0 lets the OS choose. dir_ is declared before app_, so the data directory outlives the
  // App.
  core::Settings s = core::parse_settings({"--listen", "127.0.0.1:0", "--data-dir", dir_.path.string()});
  s.public_web_url = "http://127.0.0.1:8787";
  if (options.postgres) {
    schema_ = fresh_postgres_schema();
    // Asking for PostgreSQL without a cluster throws rather than silently falling back to SQLite.
    if (!schema_) throw std::runtime_error("no PostgreSQL test cluster");
    s.database = schema_->url;
  }
  // Hook order: settings before make_app, routes once the App exists but before the server is
  // built, then server options.
  if (options.settings) options.settings(s);
  app_ = make_app(s);
  if (options.routes) options.routes(*app_);
  http::ServerOptions so;
  so.host = "127.0.0.1";
  so.port = 0;
  so.workers = 4;
  so.spool_dir = s.spool_dir();
  so.max_body = s.max_json_body;
  so.max_upload = s.max_upload_body;
  so.handle_signals = false;
  so.access_log = false;
  if (options.server) options.server(so);
  server_ = std::make_unique<http::Server>(so, app_->router);
  // run() blocks on this thread until stop(); the destructor calls stop() so the thread is joined
  // before the std::thread is destroyed.
  thread_ = std::thread([this] { server_->run(); });
}

TestService::~TestService() { stop(); }

void TestService::stop() {
  // The joinable check makes stop idempotent, so an explicit stop followed by the destructor does
  // nothing the second time.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestService::sign_in(const std::string& user_id) {
  http::Response res;
  // A real session is started into a scratch Response. A Set-Cookie of "sid=abc; Path=/" becomes
  // "Cookie: sid=abc"; without ";", find gives npos and the whole value is kept.
  auth::start_session(*app_, res, user_id);
  std::string cookie(res.headers.get("Set-Cookie"));
  return "Cookie: " + cookie.substr(0, cookie.find(';'));
}

namespace {
// libcurl calls this once per header line. Lines without a colon, such as "HTTP/1.1 200 OK" and
// the closing blank line, are skipped. Returning s*n tells libcurl every byte was taken; any other
// count aborts the transfer.
size_t collect_header(char* p, size_t s, size_t n, void* u) {
  using Headers = std::multimap<std::string, std::string>;
  std::string line(p, s * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // "Content-Type: text/html\r\n" is stored as ("content-type", "text/html").
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    static_cast<Headers*>(u)->emplace(name, value);
  }
  return s * n;
}
}  // namespace

HttpResult TestService::call(const HttpCall& c) { return http_call(origin(), c); }

HttpResult http_call(const std::string& origin, const HttpCall& c) {
  HttpResult out;
  CURL* curl = curl_easy_init();
  std::string url = origin + c.path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps "/../" segments as written so the server, not libcurl, sees and handles them.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // No signals for timeouts, since the test process runs other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_slist* headers = nullptr;
  for (const auto& h : c.headers) headers = curl_slist_append(headers, h.c_str());
  // An empty "Expect:" stops libcurl from sending Expect: 100-continue and waiting before larger
  // bodies.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_mime* mime = nullptr;
  // A form takes precedence and c.body is then ignored.
  if (!c.form.empty()) {
    mime = curl_mime_init(curl);
    for (const auto& [name, filename, bytes] : c.form) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, name.c_str());
      if (!filename.empty()) curl_mime_filename(part, filename.c_str());
      curl_mime_data(part, bytes.data(), bytes.size());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  } else if (c.method != "GET" && c.method != "HEAD") {
    // libcurl does not copy POSTFIELDS, so c.body must stay alive until perform; it does, because
    // c is borrowed for the whole call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, c.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.body.size()));
  }
  // HEAD uses NOBODY; other methods such as PUT, PATCH and DELETE keep the POST body setup and
  // only rename the method.
  if (c.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  else if (c.method != "GET" && c.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, c.method.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
  CURLcode rc = curl_easy_perform(curl);
  // The status is read only on success. On failure it is set after cleanup to the negated libcurl
  // code, e.g. CURLE_COULDNT_CONNECT (7) becomes -7.
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  // The lists are freed only after perform, which reads them.
  curl_slist_free_all(headers);
  if (mime) curl_mime_free(mime);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) out.status = -static_cast<long>(rc);
  return out;
}

std::string add_user(App& app, const std::string& email) {
  std::string id = core::new_id();
  app.db->exec("INSERT INTO users (id, email, name, created_at) VALUES ($1, $2, $3, $4)",
               {id, email, email.substr(0, email.find('@')), core::now_text()});
  return id;
}

void RouterTest::SetUp() {
  if (GetParam()) {
    // GTEST_SKIP returns from SetUp, so the test body does not run.
    if (!postgres_url()) GTEST_SKIP() << "no PostgreSQL test cluster";
    schema_ = fresh_postgres_schema();
  }
  const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  // A parameterised instantiation's suite name carries its prefix. The S3 server must exist before
  // settings(), which calls use_in.
  if (suite.starts_with("FilesInS3/")) s3_ = std::make_unique<S3Server>();
  app_ = make_app(settings());
}

void RouterTest::TearDown() {
  // The App goes first, while the S3 server it points at is still running; schema_ and dir_ go
  // later, in the destructor.
  app_.reset();
  s3_.reset();
}

core::Settings RouterTest::settings(std::vector<std::string> extra) {
  std::vector<std::string> args{"--data-dir", dir_.path.string(), "--public-web-url", "http://127.0.0.1:9"};
  if (schema_) args.insert(args.end(), {"--database", schema_->url});
  args.insert(args.end(), extra.begin(), extra.end());
  auto s = core::parse_settings(args);
  // Applied after parsing, so the S3 storage replaces whatever the arguments set.
  if (s3_) s3_->use_in(s);
  return s;
}

RouterTest::Reply RouterTest::call(http::Method method, const std::string& target, const std::string& cookie,
                                   const boost::json::object* body) {
  kit::InProcessClient client(*app_);
  client.use_cookie(cookie);
  auto req = client.request(method, target, body);
  req.remote_address = "10.0.0.1";
  http::Response res = app_->router.handle(req);
  boost::system::error_code ec;
  auto v = boost::json::parse(res.body, ec);
  // A non-JSON or non-object body gives an empty object; raw keeps the text for failure messages.
  return {res.status, !ec && v.is_object() ? v.as_object() : boost::json::object{}, res.body};
}

std::string RouterTest::user(const std::string& email, std::string* id_out) {
  auto id = core::new_id();
  // The user is inserted already verified, with email_verified_at and created_at both set to the
  // current time and an empty name.
  app_->db->exec("INSERT INTO users (id, email, name, email_verified_at, created_at) VALUES ($1, $2, '', $3, $3)",
                 {id, email, core::now_text()});
  if (id_out) *id_out = id;
  // Returns "name=value" without the "Cookie:" prefix that sign_in adds.
  return kit::session_cookie(*app_, id);
}

std::string RouterTest::organisation(const std::string& cookie, const std::string& name) {
  auto r = post("/api/organisations", cookie, {{"name", name}, {"countryCode", "AU"}});
  EXPECT_EQ(r.status, 200) << r.raw;
  // On failure the EXPECT records the reply and "" is returned, rather than letting at() throw.
  return r.status == 200 ? std::string(r.body.at("organisationId").as_string()) : "";
}

std::string RouterTest::project(const std::string& cookie, const std::string& organisation_id, const std::string& name,
                                boost::json::value project_value) {
  auto r = post("/api/add-project", cookie, {{"name", name}, {"organisationId", organisation_id}, {"projectValue", project_value}});
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.status == 200 ? std::string(r.body.at("projectId").as_string()) : "";
}

std::string RouterTest::project_person(const std::string& email, const std::string& organisation_id,
                                       const std::string& project_id, std::string* user_id,
                                       std::string* organisation_user_id) {
  std::string id;
  auto cookie = user(email, &id);
  // Both memberships are added in one transaction; the organisation membership id links the
  // project membership.
  app_->db->transaction([&](db::Connection& tx) {
    auto membership = context::add_organisation_member(tx, organisation_id, id, "member", std::nullopt);
    context::add_project_member(tx, project_id, id, membership, "member", std::nullopt);
    if (organisation_user_id) *organisation_user_id = membership;
  });
  if (user_id) *user_id = id;
  return cookie;
}

std::string database_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; }

std::string encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Each byte outside the unreserved set becomes %XX: " " gives "%20", "é" in UTF-8 gives
    // "%C3%A9". buf holds "%", two hex digits and the terminating NUL.
    if (std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace vanoku::testing

namespace vanoku::testing {

namespace {
// GET of a loopback address; the body, or throws.
std::string loopback_get(const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
    static_cast<std::string*>(u)->append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Throws on a transport failure or any status but 200; status stays 0 when no response arrived.
  if (rc != CURLE_OK || status != 200) throw std::runtime_error("GET " + url + " failed");
  return body;
}
}  // namespace

pid_t spawn_child(const std::vector<std::string>& args, int out_fd, int err_fd, const std::vector<std::string>& env_extra) {
  // argv and envp are built before fork, so the child only makes system calls between fork and
  // exec.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The parent's pid is taken before fork so the child can notice the parent dying before
  // PR_SET_PDEATHSIG took effect: the child is then reparented, getppid differs, and it exits with
  // 127.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  // The parent returns the child's pid, or -1 when fork failed.
  if (pid != 0) return pid;
  // In the child: only calls safe between fork and exec.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  // dup2 copies do not keep O_CLOEXEC, so the pipe's write end survives exec as stdout.
  if (out_fd >= 0) ::dup2(out_fd, 1);
  if (err_fd >= 0) ::dup2(err_fd, 2);
  ::execvpe(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

S3Server::S3Server() {
  const std::filesystem::path script = std::filesystem::path(VANOKU_SOURCE_DIR) / "tools/s3-server/serve.js";
  if (!std::filesystem::exists(script.parent_path() / "node_modules/s3rver"))
    throw std::runtime_error("the S3-compatible test server is not installed: run ./x build (tools/s3-server)");
  // A bucket of its own per server: lower-case letters and digits between fixed ends.
  bucket_ = core::random_token(6);
  // Token characters are lower-cased and anything else becomes 'x', so the bucket name fits S3
  // naming.
  for (auto& c : bucket_) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!std::isalnum(static_cast<unsigned char>(c))) c = 'x';
  }
  bucket_ = "vanoku-" + bucket_ + "-test";
  int out[2];
  // O_CLOEXEC keeps the pipe ends from leaking into the child except through dup2.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args{"node", script.string(), "--dir", (dir_.path / "data").string(), "--port", "0",
                                "--bucket", bucket_, "--access-key", access_key, "--secret-key", secret_key};
  pid_ = spawn_child(args, out[1], -1);
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    throw std::runtime_error("node could not be started for the S3 test server");
  }
  // The first line says where it listens; the server's own token proves the port is its.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // The first line must be JSON carrying "port" and "token". A parse error, a missing key or a
  // token mismatch kills and reaps the child, then rethrows with the line that was read.
  try {
    auto info = boost::json::parse(line).as_object();
    port_ = static_cast<unsigned short>(info.at("port").as_int64());
    if (loopback_get(endpoint() + "/__whoami") != info.at("token").as_string().c_str())
      throw std::runtime_error("another process answers on the S3 test server's port");
  } catch (const std::exception& e) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error(std::string("the S3 test server did not start: ") + e.what() + " (" + line + ")");
  }
}

S3Server::~S3Server() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string S3Server::fetch(const std::string& path) const { return loopback_get(endpoint() + path); }

std::vector<std::string> S3Server::objects() const {
  std::vector<std::string> out;
  const auto listed = boost::json::parse(fetch("/__objects"));
  // The listing must be a JSON array of strings, or this throws.
  for (const auto& v : listed.as_array()) out.emplace_back(v.as_string());
  return out;
}

// stoi throws if the answer is not a number.
int S3Server::pending_uploads() const { return std::stoi(fetch("/__pending-uploads")); }

void S3Server::use_in(core::Settings& s, const std::string& prefix, bool path_style) const {
  s.storage = "s3://" + bucket_ + (prefix.empty() ? "" : "/" + prefix);
  s.s3_endpoint = path_style ? endpoint() : named_endpoint();
  s.s3_access_key = access_key;
  s.s3_secret_key = secret_key;
  s.s3_addressing = path_style ? "path" : "virtual";
}

}  // namespace vanoku::testing
