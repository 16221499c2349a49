#pragma once
// Test support: the real service on an ephemeral port in this process, over a fresh SQLite file
// or a fresh PostgreSQL schema, and a small HTTP client (libcurl).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "app.hpp"
#include "http/server.hpp"

namespace vanoku::testing {

// VANOKU_TEST_PG_URL, or nothing (PostgreSQL cases then skip).
std::optional<std::string> postgres_url();
// A URL of a new, empty schema in the test cluster (dropped by the returned guard).
struct PgSchema {
  std::string url, schema;
  ~PgSchema();
};
std::unique_ptr<PgSchema> fresh_postgres_schema();

struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

// Starts a program (args[0], looked up on PATH) with its output on the given descriptors (-1: this
// process's own) and `env_extra` ("NAME=value") added to the environment; it is ended with SIGTERM
// should this process die first. Returns its process id (negative when it could not start).
pid_t spawn_child(const std::vector<std::string>& args, int out_fd, int err_fd,
                  const std::vector<std::string>& env_extra = {});

// A real S3-compatible server (tools/s3-server) on a free loopback port, over a folder of its own,
// that checks each request's Signature V4 against this key pair; stopped when this goes.
class S3Server {
 public:
  static constexpr const char* access_key = "VANOKUTESTKEY";
  static constexpr const char* secret_key = "vanoku-test-secret-1234";
  S3Server();
  ~S3Server();
  S3Server(const S3Server&) = delete;
  S3Server& operator=(const S3Server&) = delete;
  unsigned short port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The same server by a name whose subdomains reach it too, for virtual-host addressing.
  std::string named_endpoint() const { return "http://s3.localhost:" + std::to_string(port_); }
  const std::string& bucket() const { return bucket_; }
  // The keys of the bucket's objects, and the multipart uploads neither completed nor aborted.
  std::vector<std::string> objects() const;
  int pending_uploads() const;
  // Settings that keep a service's files in this store under `prefix`.
  void use_in(core::Settings& s, const std::string& prefix = "files", bool path_style = true) const;

 private:
  std::string fetch(const std::string& path) const;
  TempDir dir_;
  int pid_ = -1;
  unsigned short port_ = 0;
  std::string bucket_;
};

struct HttpResult {
  long status = 0;
  std::multimap<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& name) const;
  boost::json::value json() const;
};

struct HttpCall {
  std::string method = "GET";
  std::string path;
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  // multipart form: name -> (file name, bytes); sent by libcurl's own form encoder
  std::vector<std::tuple<std::string, std::string, std::string>> form;
};

// One request to the server at `origin` (scheme://host:port); a negative status is libcurl's error.
HttpResult http_call(const std::string& origin, const HttpCall& c);

struct ServiceOptions {
  bool postgres = false;
  std::function<void(core::Settings&)> settings;
  std::function<void(http::ServerOptions&)> server;
  std::function<void(App&)> routes;  // extra routes for the test, added before the server starts
};

class TestService {
 public:
  explicit TestService(ServiceOptions options = {});
  ~TestService();
  App& app() { return *app_; }
  unsigned short port() const { return server_->port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  HttpResult call(const HttpCall& c);
  HttpResult get(const std::string& path, std::vector<std::string> headers = {}) {
    return call({.method = "GET", .path = path, .headers = std::move(headers)});
  }
  void stop();
  // A user signed in through a real session: returns its "Cookie: ..." header.
  std::string sign_in(const std::string& user_id);
  std::filesystem::path data_dir() const { return dir_.path; }

 private:
  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::unique_ptr<App> app_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

// Inserts a user (and returns its id).
std::string add_user(App& app, const std::string& email);

// The service's router called in-process over a fresh database: SQLite when the parameter is
// false, a fresh PostgreSQL schema when it is true (skipped without a test cluster). Instantiate
// with INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::Values(false, true), database_name).
// An instantiation named FilesInS3 keeps the files in an S3-compatible server of its own instead
// of the local directory.
class RouterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The settings of this database, with `extra` command-line settings.
  core::Settings settings(std::vector<std::string> extra = {});

  struct Reply {
    int status;
    boost::json::object body;  // empty when the answer is not a JSON object
    std::string raw;
  };
  Reply call(http::Method method, const std::string& target, const std::string& cookie,
             const boost::json::object* body = nullptr);
  Reply get(const std::string& target, const std::string& cookie) { return call(http::Method::get, target, cookie); }
  Reply post(const std::string& target, const std::string& cookie, const boost::json::object& body) {
    return call(http::Method::post, target, cookie, &body);
  }
  Reply patch(const std::string& target, const std::string& cookie, const boost::json::object& body) {
    return call(http::Method::patch, target, cookie, &body);
  }
  Reply put(const std::string& target, const std::string& cookie, const boost::json::object& body) {
    return call(http::Method::put, target, cookie, &body);
  }
  Reply del(const std::string& target, const std::string& cookie, const boost::json::object* body = nullptr) {
    return call(http::Method::del, target, cookie, body);
  }
  // A verified user with a session; returns the cookie ("name=value").
  std::string user(const std::string& email, std::string* id_out = nullptr);
  // An organisation, and a project of it, made through the service by the user of `cookie`.
  std::string organisation(const std::string& cookie, const std::string& name);
  std::string project(const std::string& cookie, const std::string& organisation_id, const std::string& name,
                      boost::json::value project_value = nullptr);
  // A person of the project without rights in it (a member of the organisation and of the project,
  // with no template); returns the cookie and sets the ids asked for.
  std::string project_person(const std::string& email, const std::string& organisation_id, const std::string& project_id,
                             std::string* user_id = nullptr, std::string* organisation_user_id = nullptr);

  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::unique_ptr<S3Server> s3_;
  std::unique_ptr<App> app_;
};

// "SQLite" or "PostgreSQL", naming the instantiations of a RouterTest suite.
std::string database_name(const ::testing::TestParamInfo<bool>& info);

// A query value with everything but letters, digits and "-._~" percent-encoded.
std::string encoded(const std::string& text);

}  // namespace vanoku::testing
