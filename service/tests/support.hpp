#pragma once
// Test support: the real service on an ephemeral port in this process, over a fresh SQLite file
// or a fresh PostgreSQL schema, and a small HTTP client (libcurl).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace vanoku::testing
