/*
 * Decides whether a URL falls inside the scope derived from one origin. The origin and each
 * candidate go through the same curl-based parse, which gives a lower-cased scheme and host, a
 * port with the scheme's default filled in, and whether credentials were given. The constructor
 * keeps the origin's parts and derives a domain from its host. allows() first compares a candidate
 * with the origin exactly, then accepts https on port 443 one label below that domain.
 */
#include "services/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace vanoku::services {
namespace {

struct Parts {
  std::string scheme, host, port;
  bool has_user = false;
};

// Returns nothing when curl rejects the URL or when scheme, host or port is missing; the URL
// handle is freed on both paths.
std::optional<Parts> parse(std::string_view url) {
  CURLU* u = curl_url();
  std::optional<Parts> out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    auto get = [&](CURLUPart part, unsigned flags = 0) -> std::optional<std::string> {
      char* v = nullptr;
      if (curl_url_get(u, part, &v, flags) != CURLUE_OK || !v) return std::nullopt;
      std::string s = v;
      curl_free(v);
      return s;
    };
    Parts p;
    auto scheme = get(CURLUPART_SCHEME);
    auto host = get(CURLUPART_HOST);
    auto port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // A user or a password alone is enough to mark the URL, and both callers refuse such URLs.
    p.has_user = get(CURLUPART_USER).has_value() || get(CURLUPART_PASSWORD).has_value();
    if (scheme && host && port) {
      p.scheme = *scheme;
      p.host = *host;
      p.port = *port;
      // Scheme and host are lower-cased so comparisons ignore case; the port is left as it is.
      for (auto* s : {&p.scheme, &p.host})
        std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
      out = p;
    }
  }
  curl_url_cleanup(u);
  return out;
}

bool is_loopback(const std::string& host) {
  // Any host beginning with "127." counts, not only 127.0.0.1.
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

bool is_ip(const std::string& host) {
  // Bracketed (IPv6) hosts and hosts of only digits and dots get no domain, so they match only the
  // exact origin.
  return host.starts_with("[") || std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

}  // namespace

AddressScope::AddressScope(std::string_view origin) {
  auto p = parse(origin);
  if (!p || p->has_user || (p->scheme != "https" && p->scheme != "http")) return;
  if (p->scheme == "http" && !is_loopback(p->host)) return;  // plain http only on this machine
  scheme_ = p->scheme;
  host_ = p->host;
  port_ = p->port;
  if (!is_ip(host_)) {
    auto dot = host_.find('.');
    // Example: api.example.com gives example.com. A host with a single dot, such as example.com,
    // is kept whole, and so is a host with no dot.
    domain_ = dot != std::string::npos && host_.find('.', dot + 1) != std::string::npos ? host_.substr(dot + 1) : host_;
  }
  valid_ = true;
}

bool AddressScope::allows(std::string_view url) const {
  if (!valid_) return false;
  auto p = parse(url);
  if (!p || p->has_user) return false;
  // Same scheme, host and port as the origin: any path is allowed.
  if (p->scheme == scheme_ && p->host == host_ && p->port == port_) return true;
  // Beyond the origin only https on port 443 qualifies, and only when a domain was derived.
  if (domain_.empty() || p->scheme != "https" || p->port != "443") return false;
  const std::string suffix = "." + domain_;
  // The host must be longer than ".<domain>", so the bare domain is not matched by this rule.
  if (p->host.size() <= suffix.size() || !p->host.ends_with(suffix)) return false;
  const auto label = std::string_view(p->host).substr(0, p->host.size() - suffix.size());
  // Exactly one label may come before the domain: with example.com, a.example.com passes and
  // a.b.example.com fails.
  return label.find('.') == std::string_view::npos;
}

}  // namespace vanoku::services
