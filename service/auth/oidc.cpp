/*
 * Builds and runs the service's OpenID Connect calls to an outside provider: discovery, the
 * authorisation address, and the code exchange with ID token checking. Every provider request goes
 * through fetch, which refuses addresses that fail is_acceptable_provider_url, and then through
 * fetch_json, which requires a JSON object and a 2xx status. discover keeps one result per
 * configured issuer in a process-wide map under a mutex and reuses it for an hour. The caller is
 * expected to pass the Discovery from discover into authorization_url and exchange_code.
 */
#include "auth/oidc.hpp"

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "auth/secrets.hpp"
#include "core/outbound.hpp"

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vanoku::auth {

namespace json = boost::json;

namespace {

// One blocking request to the provider (handlers run on the worker pool).
core::OutboundReply fetch(const std::string& url, const std::string* form_body) {
  // The address is checked before any connection is made, so discovery-supplied endpoints are held
  // to the same rule as the configured issuer.
  if (!is_acceptable_provider_url(url)) throw std::runtime_error("provider address refused: " + url);
  try {
    return core::send_outbound({.url = url, .form_body = form_body});
  } catch (const std::runtime_error& e) {
    // Only std::runtime_error is rewrapped with the "provider unreachable" prefix; any other
    // exception type passes through unchanged.
    throw std::runtime_error(std::string("provider unreachable: ") + e.what());
  }
}

json::object fetch_json(const std::string& url, const std::string* form_body = nullptr) {
  core::OutboundReply r = fetch(url, form_body);
  json::error_code ec;
  json::value v = json::parse(r.body, ec);
  // The body is parsed before the status is looked at, so a non-JSON error page is reported by its
  // status alone.
  if (ec || !v.is_object()) throw std::runtime_error("provider answered " + std::to_string(r.status) + " without JSON");
  if (r.status < 200 || r.status >= 300) {
    // For a non-2xx JSON answer, the provider's "error" member is added to the message only when
    // it is a string.
    auto* err = v.get_object().if_contains("error");
    throw std::runtime_error("provider answered " + std::to_string(r.status) +
                             (err && err->is_string() ? std::string(": ") + std::string(err->get_string()) : ""));
  }
  return std::move(v.get_object());
}

std::string text(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  // A missing member and a non-string member both come back as an empty string, and every caller
  // here treats empty as absent.
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

struct CachedDiscovery {
  Discovery discovery;
  // steady_clock measures the hour of freshness, so wall-clock changes neither expire entries
  // early nor keep them longer.
  std::chrono::steady_clock::time_point fetched;
};
std::mutex discovery_mutex;
// The key is the configured issuer string, not the issuer the document reports, so two spellings
// of one issuer get separate entries.
std::map<std::string, CachedDiscovery> discovery_cache;  // by issuer

}  // namespace

bool is_acceptable_provider_url(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  if (parsed->scheme() == "https") return true;
  if (parsed->scheme() != "http") return false;
  auto host = parsed->host();
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

Discovery discover(const ProviderConfig& provider) {
  {
    std::lock_guard lock(discovery_mutex);
    auto it = discovery_cache.find(provider.issuer);
    // The lock is released before the fetch below. Two callers that miss the cache for the same
    // issuer may therefore both fetch, and the later write wins.
    if (it != discovery_cache.end() && std::chrono::steady_clock::now() - it->second.fetched < std::chrono::hours(1))
      return it->second.discovery;
  }
  std::string base = provider.issuer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  json::object doc = fetch_json(base + "/.well-known/openid-configuration");
  Discovery d{text(doc, "issuer"), text(doc, "authorization_endpoint"), text(doc, "token_endpoint"), text(doc, "jwks_uri")};
  // All four fields must be present. A document missing any of them throws and is not cached.
  if (d.issuer.empty() || d.authorization_endpoint.empty() || d.token_endpoint.empty() || d.jwks_uri.empty())
    throw std::runtime_error("provider discovery document is incomplete");
  // A multi-tenant issuer names the tenant in its tokens; otherwise it must be the one configured.
  if (d.issuer.find("{tenantid}") == std::string::npos && d.issuer != provider.issuer && d.issuer != base)
    throw std::runtime_error("provider discovery names another issuer");
  std::lock_guard lock(discovery_mutex);
  // Only complete documents whose issuer was accepted reach the cache.
  discovery_cache[provider.issuer] = {d, std::chrono::steady_clock::now()};
  return d;
}

std::string authorization_url(const ProviderConfig& provider, const Discovery& d, const AuthorizationRequest& r) {
  // value() throws if the endpoint does not parse as an absolute address.
  boost::urls::url url = boost::urls::parse_absolute_uri(d.authorization_endpoint).value();
  auto params = url.params();
  // set replaces any parameter of the same name the endpoint already carries and keeps its other
  // parameters.
  params.set("response_type", "code");
  params.set("client_id", provider.client_id);
  params.set("redirect_uri", r.redirect_uri);
  params.set("scope", "openid email profile");
  params.set("state", r.state);
  params.set("nonce", r.nonce);
  // The provider gets only the S256 hash of the verifier; exchange_code later sends the verifier
  // itself.
  params.set("code_challenge", pkce_challenge(r.code_verifier));
  params.set("code_challenge_method", "S256");
  if (provider.id == "apple") {
    // Apple sends name and e-mail only with a form post back to us.
    params.set("scope", "openid email name");
    params.set("response_mode", "form_post");
  }
  if (!r.login_hint.empty()) params.set("login_hint", r.login_hint);
  return std::string(url.buffer());
}

json::object exchange_code(const ProviderConfig& provider, const Discovery& d, const std::string& code,
                           const std::string& redirect_uri, const std::string& code_verifier, const std::string& nonce) {
  // Each value is percent-encoded, so characters such as "&" or "=" in a code or secret cannot
  // split the form body.
  const std::string body = "grant_type=authorization_code&code=" + percent_encode(code) +
                           "&redirect_uri=" + percent_encode(redirect_uri) + "&client_id=" + percent_encode(provider.client_id) +
                           "&client_secret=" + percent_encode(provider.client_secret) +
                           "&code_verifier=" + percent_encode(code_verifier);
  // Passing a body makes this a form post; the JWKS fetch below passes none.
  json::object tokens = fetch_json(d.token_endpoint, &body);
  const std::string id_token = text(tokens, "id_token");
  if (id_token.empty()) throw std::runtime_error("provider returned no ID token");
  // The key set is fetched on every exchange and is not cached.
  json::value jwks = fetch_json(d.jwks_uri);
  IdTokenExpectation expect{d.issuer, provider.client_id, nonce,
                            std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count()};
  IdTokenResult result = verify_id_token(id_token, jwks, expect);
  // Any refusal becomes an exception carrying verify_id_token's reason; exchange_code never
  // returns unverified claims.
  if (!result.ok) throw std::runtime_error("ID token refused: " + result.error);
  return std::move(result.claims);
}

}  // namespace vanoku::auth
