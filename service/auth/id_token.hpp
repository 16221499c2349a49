#pragma once
// Checks the ID token a provider returns from its token endpoint.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

namespace vanoku::auth {

struct IdTokenExpectation {
  std::string issuer;    // exact, or with "{tenantid}" standing for the token's `tid` claim
  std::string audience;  // our client id
  std::string nonce;     // the nonce sent with the authorisation request
  std::int64_t now = 0;  // seconds since 1970
  std::int64_t leeway = 60;
};

struct IdTokenResult {
  bool ok = false;
  std::string error;          // why the token was refused (for the log, never shown with the token)
  boost::json::object claims;
};

// Verifies the signature (RS256 or ES256) against the provider's key set, then the
// issuer, audience, expiry and nonce. Any other algorithm, "none" included, is refused.
IdTokenResult verify_id_token(const std::string& jwt, const boost::json::value& jwks, const IdTokenExpectation& expect);

}  // namespace vanoku::auth
