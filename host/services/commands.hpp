// Native operations the page calls through the bridge, and the services that provide them.
#pragma once

#include "shell/shell.hpp"

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::services {

struct Outcome {
  bool ok = true;
  boost::json::value value;
  std::string error;
  // A value of raw bytes: the page receives them as Base64 text.
  std::optional<std::string> bytes;

  static Outcome success(boost::json::value v = nullptr) { return {true, std::move(v), {}, {}}; }
  static Outcome success_bytes(std::string b) { return {true, nullptr, {}, std::move(b)}; }
  static Outcome failure(std::string message) { return {false, nullptr, std::move(message), {}}; }
  // {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
  std::string to_json() const;
};

using Reply = std::function<void(Outcome)>;

struct Call {
  std::string_view command;
  shell::Shell& shell;
  shell::Window& window;
  const boost::json::object& args;
};

// A handler answers exactly once, now or later (long work answers from the main thread when done).
// Handlers own what they use: they outlive the service object that registered them.
using Handler = std::function<void(const Call&, Reply)>;

class Commands {
 public:
  void add(std::string name, Handler handler);
  bool contains(std::string_view name) const;
  // Runs a command that has already passed the capability check.
  void run(const Call& call, Reply reply) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual void register_commands(Commands& commands) = 0;
  // Runs once on the exit path, after the event loop has ended.
  virtual void shutdown() {}
};

// Reads a member of the call's arguments.
std::optional<std::string> string_arg(const boost::json::object& args, std::string_view key);
std::optional<double> number_arg(const boost::json::object& args, std::string_view key);
std::optional<bool> bool_arg(const boost::json::object& args, std::string_view key);

}  // namespace vanoku::services
