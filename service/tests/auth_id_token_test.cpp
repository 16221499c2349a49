// ID tokens from sign-in providers: only a token signed by the provider's key, for us, in date
// and answering our nonce is accepted.
#include "auth/id_token.hpp"
#include "auth/secrets.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>

namespace json = boost::json;
using vanoku::auth::base64url_encode;
using vanoku::auth::verify_id_token;

namespace {

// A fixed clock, in seconds, passed to the verifier as the current time, so checks on exp and iat
// do not depend on the real clock. The good claims are issued 10 seconds before it and expire 300
// seconds after.
constexpr std::int64_t now = 1'800'000'000;

// Reads one big-number parameter of the key as big-endian bytes. With pad 0 the length is the
// minimum the number needs, which suits RSA n and e. With pad set, the bytes are left-padded with
// zeros to that width, because a P-256 coordinate must be exactly 32 bytes even when its top bytes
// are zero.
std::string bn_bytes(EVP_PKEY* key, const char* name, int pad = 0) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  std::string out(pad ? pad : BN_num_bytes(bn), '\0');
  BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
  BN_free(bn);
  return out;
}

// Signs with SHA-256 using the usual two calls: the first, with no output buffer, gets the maximum
// length, and the second writes the signature. resize trims to the length actually written, which
// for ECDSA can be less than the maximum. EC keys give a DER-encoded signature here.
std::string sign(EVP_PKEY* key, const std::string& data) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t len = 0;
  EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
  EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string sig(len, '\0');
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len, reinterpret_cast<const unsigned char*>(data.data()),
                 data.size());
  sig.resize(len);
  EVP_MD_CTX_free(md);
  return sig;
}

// Owns a generated key and makes both signed tokens and the matching public JWK. key is a raw
// pointer set from owned; this works because members are initialised in declaration order and
// owned comes first.
struct Signer {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned;
  std::string alg, kid;
  EVP_PKEY* key = owned.get();

  json::object jwk() const {
    if (alg == "RS256")
      return {{"kty", "RSA"}, {"kid", kid}, {"alg", alg},
              {"n", base64url_encode(bn_bytes(key, OSSL_PKEY_PARAM_RSA_N))},
              {"e", base64url_encode(bn_bytes(key, OSSL_PKEY_PARAM_RSA_E))}};
    return {{"kty", "EC"}, {"kid", kid}, {"crv", "P-256"},
            {"x", base64url_encode(bn_bytes(key, OSSL_PKEY_PARAM_EC_PUB_X, 32))},
            {"y", base64url_encode(bn_bytes(key, OSSL_PKEY_PARAM_EC_PUB_Y, 32))}};
  }

  // header_alg can replace the real algorithm in the header while the token is still signed with
  // this key. This is how the forged-header cases are built.
  std::string token(const json::object& claims, std::string header_alg = "") const {
    json::object header{{"alg", header_alg.empty() ? alg : header_alg}, {"kid", kid}};
    std::string signed_part = base64url_encode(json::serialize(header)) + "." + base64url_encode(json::serialize(claims));
    std::string sig = sign(key, signed_part);
    if (alg == "ES256") {  // DER to the r||s form tokens carry
      auto* p = reinterpret_cast<const unsigned char*>(sig.data());
      ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
      // r and s are each left-padded to 32 bytes and joined into one 64-byte string.
      std::string raw(64, '\0');
      BN_bn2binpad(ECDSA_SIG_get0_r(es), reinterpret_cast<unsigned char*>(raw.data()), 32);
      BN_bn2binpad(ECDSA_SIG_get0_s(es), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
      ECDSA_SIG_free(es);
      sig = raw;
    }
    return signed_part + "." + base64url_encode(sig);
  }
};

// Makes a 2048-bit RSA key for RS256 and a P-256 key for ES256. The kid is whatever the caller
// gives.
Signer rsa(const std::string& kid) { return {{EVP_RSA_gen(2048), EVP_PKEY_free}, "RS256", kid}; }
Signer ec(const std::string& kid) { return {{EVP_EC_gen("P-256"), EVP_PKEY_free}, "ES256", kid}; }

json::object good_claims() {
  return {{"iss", "https://id.example"}, {"aud", "client-1"}, {"sub", "user-42"}, {"email", "a@example.com"},
          {"nonce", "n-1"}, {"iat", now - 10}, {"exp", now + 300}};
}

// Issuer, audience, nonce and current time, in that order. They match good_claims, so any change
// to one claim breaks exactly one check.
vanoku::auth::IdTokenExpectation expectation() { return {"https://id.example", "client-1", "n-1", now}; }

}  // namespace

// The key set holds two keys with different kids, and the signer's key is listed second.
// Verification must pick the key by kid, not take the first key.
TEST(IdToken, AcceptsRs256AndEs256TokensSignedByTheProvidersKeys) {
  for (auto* make : {&rsa, &ec}) {
    Signer s = make("k1");
    Signer other = make("k0");
    json::value jwks = json::object{{"keys", json::array{other.jwk(), s.jwk()}}};
    auto r = verify_id_token(s.token(good_claims()), jwks, expectation());
    ASSERT_TRUE(r.ok) << s.alg << ": " << r.error;
    EXPECT_EQ(r.claims.at("sub").as_string(), "user-42");
  }
}

TEST(IdToken, RefusesTokensThatAreNotOurs) {
  Signer s = rsa("k1");
  // Because the kid is the same, the lookup finds s's key, so only the signature check can reject
  // these tokens.
  Signer stranger = rsa("k1");  // same key id, another key
  json::value jwks = json::object{{"keys", json::array{s.jwk()}}};
  auto with = [](std::function<void(json::object&)> change) {
    auto c = good_claims();
    change(c);
    return c;
  };
  struct Case {
    const char* name;
    std::string token;
    const char* reason;
  } cases[] = {
      {"signed by another key", stranger.token(good_claims()), "signature"},
      {"another audience", s.token(with([](auto& c) { c["aud"] = "client-2"; })), "audience"},
      {"another issuer", s.token(with([](auto& c) { c["iss"] = "https://evil.example"; })), "issuer"},
      {"expired", s.token(with([](auto& c) { c["exp"] = now - 120; })), "expired"},
      {"another nonce", s.token(with([](auto& c) { c["nonce"] = "n-2"; })), "nonce"},
      {"no nonce", s.token(with([](auto& c) { c.erase("nonce"); })), "nonce"},
      {"algorithm none", s.token(good_claims(), "none"), "algorithm"},
      {"HS256 with the public key", s.token(good_claims(), "HS256"), "algorithm"},
      {"not a token", "abc.def", "malformed"},
  };
  // Each case must fail, and its error text must contain the expected word, so that it fails for
  // the intended reason and not some earlier one.
  for (auto& c : cases) {
    auto r = verify_id_token(c.token, jwks, expectation());
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
  }
  // A payload changed after signing.
  std::string token = s.token(good_claims());
  auto dot1 = token.find('.'), dot2 = token.rfind('.');
  auto forged = with([](auto& c) { c["sub"] = "admin"; });
  // Keeps the original header and signature and swaps in a different payload.
  std::string tampered = token.substr(0, dot1 + 1) + base64url_encode(json::serialize(forged)) + token.substr(dot2);
  EXPECT_FALSE(verify_id_token(tampered, jwks, expectation()).ok);
}

TEST(IdToken, MultiTenantIssuerTakesTheTenantFromTheToken) {
  Signer s = rsa("k1");
  json::value jwks = json::object{{"keys", json::array{s.jwk()}}};
  auto expect = expectation();
  // The issuer holds a {tenantid} placeholder. It is filled from the token's tid claim before iss
  // is compared, so tid t-9 matches the t-9 issuer and tid t-8 does not.
  expect.issuer = "https://login.example/{tenantid}/v2.0";
  auto claims = good_claims();
  claims["iss"] = "https://login.example/t-9/v2.0";
  claims["tid"] = "t-9";
  EXPECT_TRUE(verify_id_token(s.token(claims), jwks, expect).ok);
  claims["tid"] = "t-8";
  EXPECT_FALSE(verify_id_token(s.token(claims), jwks, expect).ok);
}
