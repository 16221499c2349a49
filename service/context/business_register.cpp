/*
 * Asks the configured business register about one identifier and returns its JSON answer. It
 * returns nothing when the register is unset, unreachable or gives an unusable reply. The query is
 * appended to the configured URL and sent with a reply-size cap and timeouts. The reply is
 * accepted only as a JSON object with a non-empty entityName, and the whole object is returned.
 */
#include "context/business_register.hpp"

#include <boost/json.hpp>

#include "core/outbound.hpp"

namespace vanoku::context {

std::optional<boost::json::object> lookup_business(const core::Settings& settings, const std::string& country,
                                                   const std::string& identifier, const std::string& name) {
  const auto& base = settings.business_register_url;
  // A URL without an http or https scheme counts as unset.
  if (base.empty() || !(base.starts_with("https://") || base.starts_with("http://"))) return std::nullopt;
  // Joins with '&' when the configured URL already carries a query.
  std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + "country=" + core::query_escape(country) +
                    "&identifier=" + core::query_escape(identifier) + "&name=" + core::query_escape(name);
  core::OutboundReply reply;
  try {
    // Replies larger than 64 KiB are refused. Connecting is bounded at 5 seconds and the whole
    // exchange at 10.
    core::OutboundRequest request{.url = url, .max_reply_bytes = 64 * 1024, .connect_timeout_seconds = 5, .timeout_seconds = 10};
    if (!settings.business_register_key.empty())
      request.headers.push_back("Authorization: Bearer " + settings.business_register_key);
    reply = core::send_outbound(request);
  } catch (const std::runtime_error&) {
    // A failed send is treated like a missing register rather than as an error of the request.
    return std::nullopt;
  }
  if (reply.status != 200) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(reply.body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  auto& o = v.as_object();
  auto entity = o.if_contains("entityName");
  if (!entity || !entity->is_string() || entity->as_string().empty()) return std::nullopt;
  return o;
}

}  // namespace vanoku::context
