#pragma once
// The service's side of sign-in with an outside OpenID Connect provider: discovery, the
// authorisation address (code flow with PKCE, state and nonce) and the code exchange.
#include "auth/id_token.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace vanoku::auth {

struct ProviderConfig {
  std::string id;     // "google", "microsoft", "apple"
  std::string label;  // "Google"
  std::string issuer;
  std::string client_id;
  std::string client_secret;  // never logged
  bool configured() const { return !issuer.empty() && !client_id.empty() && !client_secret.empty(); }
};

struct Discovery {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
};

// Provider addresses must be https, or http on a loopback address (development and tests).
bool is_acceptable_provider_url(const std::string& url);

// Reads (and caches for an hour) the provider's discovery document. Throws std::runtime_error.
Discovery discover(const ProviderConfig& provider);

struct AuthorizationRequest {
  std::string redirect_uri;
  std::string state;
  std::string nonce;
  std::string code_verifier;
  std::string login_hint;  // optional
};
std::string authorization_url(const ProviderConfig& provider, const Discovery& d, const AuthorizationRequest& r);

// Exchanges the code at the token endpoint and verifies the ID token it returns.
// Returns the verified claims; throws std::runtime_error with a reason for the log.
boost::json::object exchange_code(const ProviderConfig& provider, const Discovery& d, const std::string& code,
                                  const std::string& redirect_uri, const std::string& code_verifier,
                                  const std::string& nonce);

}  // namespace vanoku::auth
