/*
 * Receives a page's posted call and checks its JSON shape, its secret token and the capability
 * set, in that order. Only then does it hand the call to the command registry. Also makes the
 * per-run token.
 */
#include "services/bridge.hpp"

#include "config/capabilities.hpp"

#include <sys/random.h>

#include <stdexcept>

namespace vanoku::services {
namespace json = boost::json;

Bridge::Bridge(const Commands& commands, std::string token) : commands_(commands), token_(std::move(token)) {}

void Bridge::handle(std::string_view message, shell::Shell& shell, shell::Window& window, std::string_view page_uri,
                    Reply reply) const {
  json::error_code ec;
  auto v = json::parse(message, ec);
  const json::object* call = ec ? nullptr : v.if_object();
  const json::value* cmd = call ? call->if_contains("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) {
    reply(Outcome::failure("malformed call"));
    return;
  }
  const std::string_view name = cmd->get_string();
  const json::value* token = call->if_contains("token");
  // A frame without the token is refused before the capability check, with a reason naming the
  // operation.
  if (!token || !token->is_string() || token->get_string() != token_) {
    reply(Outcome::failure(std::string(name) + " not allowed from this frame"));
    return;
  }
  if (auto why = config::refusal(config::app_capability(), window.label(), page_uri, name)) {
    reply(Outcome::failure(*why));
    return;
  }
  static const json::object no_args;
  const json::value* args = call->if_contains("args");
  const json::object& arguments = args && args->is_object() ? args->get_object() : no_args;
  // The name and arguments point into the parsed value, which lives only until this returns, so a
  // handler that answers later must copy what it needs. The static empty object stands in when
  // args is absent or not an object.
  commands_.run(Call{name, shell, window, arguments}, std::move(reply));
}

std::string random_token() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked, so the loop keeps reading; the 32 bytes become
    // 64 hex characters.
    auto n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source");
    got += static_cast<size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace vanoku::services
