#pragma once
// Requests the service itself makes to other services (sign-in providers, the business register).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::core {

struct OutboundRequest {
  std::string url;
  const std::string* form_body = nullptr;  // sent as a form POST when set, else a GET
  std::vector<std::string> headers;        // further request headers ("Name: value")
  std::size_t max_reply_bytes = 1 << 20;
  long connect_timeout_seconds = 10;
  long timeout_seconds = 20;
};

struct OutboundReply {
  long status = 0;
  std::string body;
};

// One blocking request asking for JSON: http(s) only, no redirects followed, the reply capped in size.
// Throws std::runtime_error naming the cause when the peer cannot be reached or answers too much.
OutboundReply send_outbound(const OutboundRequest& request);

// Percent-encodes a value for a query string.
std::string query_escape(std::string_view value);

}  // namespace vanoku::core
