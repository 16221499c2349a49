/*
 * Runs registered operations by name and turns their outcomes into the JSON reply text. Also reads
 * typed members from a call's arguments.
 */
#include "services/commands.hpp"

#include "services/base64.hpp"

namespace vanoku::services {
namespace json = boost::json;

std::string Outcome::to_json() const {
  // Base64 needs no escaping: a body piece is written out directly rather than through JSON.
  if (ok && bytes) return R"({"ok":true,"value":")" + base64_encode(*bytes) + "\"}";
  // A failure drops the value and a success drops the error, so each reply carries only one of
  // value or error.
  json::object o;
  o["ok"] = ok;
  if (ok)
    o["value"] = value;
  else
    o["error"] = error;
  return json::serialize(o);
}

void Commands::add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }

bool Commands::contains(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

void Commands::run(const Call& call, Reply reply) const {
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) {
    reply(Outcome::failure(std::string(call.command) + " is not a known operation"));
    return;
  }
  // Handlers receive a copy of the reply, so the flag is shared through a pointer and whichever
  // copy answers first wins. A later answer is ignored, as is the failure built here for a handler
  // that replied and then threw.
  auto answered = std::make_shared<bool>(false);
  auto once = [answered, reply = std::move(reply)](Outcome outcome) {
    if (*answered) return;
    *answered = true;
    reply(std::move(outcome));
  };
  try {
    it->second(call, once);
  } catch (const std::exception& e) {
    once(Outcome::failure(std::string(call.command) + " failed: " + e.what()));
  }
}

std::optional<std::string> string_arg(const json::object& args, std::string_view key) {
  if (auto* v = args.if_contains(key); v && v->is_string()) return std::string(v->get_string());
  return std::nullopt;
}

// Any JSON number is accepted and widened to double, so 3 and 3.0 read the same; a string such as
// "3" is refused.
std::optional<double> number_arg(const json::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<bool> bool_arg(const json::object& args, std::string_view key) {
  if (auto* v = args.if_contains(key); v && v->is_bool()) return v->get_bool();
  return std::nullopt;
}

}  // namespace vanoku::services
