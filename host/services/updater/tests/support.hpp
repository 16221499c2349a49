// Test support for the updater: signing with the minisign tool, archives, a small HTTP server.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vanoku::updater::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& content, bool executable = false);

// Runs a shell command; fails the test when it does not succeed.
void run(const std::string& command);

struct KeyPair {
  fs::path secret, public_file;
  std::string public_key_line() const;
};
KeyPair development_key();
KeyPair new_key(const fs::path& dir);

// The .minisig text of a file (prehashed unless legacy is asked for).
std::string sign(const fs::path& file, const KeyPair& key, bool legacy = false);

// A tar.gz of a directory's contents.
void make_archive(const fs::path& dir, const fs::path& archive);

// Serves fixed replies on 127.0.0.1 until destroyed.
class HttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool announce_length = true;
  };
  HttpServer();
  ~HttpServer();
  void serve(const std::string& path, Reply reply);
  std::string url(const std::string& path) const;

 private:
  void loop();
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::thread thread_;
};

}  // namespace vanoku::updater::testing
