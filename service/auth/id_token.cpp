/*
 * Verifies a provider's ID token, a JWT, in stages. It splits the token into three base64url parts
 * and parses the header and payload as JSON objects. It then tries each fitting key of the
 * provider's JWKS until one verifies an RS256 or ES256 signature through OpenSSL. Only after a
 * signature verifies are the issuer, audience, expiry, issue time, nonce and subject checked. A
 * refusal carries a reason and empty claims; success returns the payload's claims.
 */
#include "auth/id_token.hpp"

#include "auth/secrets.hpp"

#include <boost/json/parse.hpp>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string_view>

namespace vanoku::auth {

namespace json = boost::json;

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// An absent or non-string member yields an empty string, and callers treat empty as missing.
std::string text_member(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Builds a public key of the given type from the parameters collected in bld, returning null on
// any failure. The context and parameters are freed on every path.
PkeyPtr key_from_params(const char* type, OSSL_PARAM_BLD* bld) {
  PkeyPtr none(nullptr, EVP_PKEY_free);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* key = nullptr;
  if (params && ctx && EVP_PKEY_fromdata_init(ctx) > 0) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  return key ? PkeyPtr(key, EVP_PKEY_free) : std::move(none);
}

// JWK n and e are unsigned big-endian integers, which is how BN_bin2bn reads them. The BIGNUMs and
// builder are freed on every path once the key is built.
PkeyPtr rsa_key(const json::object& jwk) {
  std::string n, e;
  PkeyPtr none(nullptr, EVP_PKEY_free);
  if (!base64url_decode(text_member(jwk, "n"), n) || !base64url_decode(text_member(jwk, "e"), e) || n.empty() || e.empty())
    return none;
  BIGNUM* bn_n = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr);
  BIGNUM* bn_e = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  PkeyPtr key(nullptr, EVP_PKEY_free);
  if (bn_n && bn_e && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e))
    key = key_from_params("RSA", bld);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn_n);
  BN_free(bn_e);
  return key;
}

PkeyPtr ec_p256_key(const json::object& jwk) {
  std::string x, y;
  PkeyPtr none(nullptr, EVP_PKEY_free);
  // Only the P-256 curve is accepted, and each coordinate must be exactly 32 bytes.
  if (text_member(jwk, "crv") != "P-256" || !base64url_decode(text_member(jwk, "x"), x) ||
      !base64url_decode(text_member(jwk, "y"), y) || x.size() != 32 || y.size() != 32)
    return none;
  // Uncompressed point form: a 0x04 byte, then x, then y, 65 bytes in all.
  std::string point = "\x04" + x + y;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  PkeyPtr key(nullptr, EVP_PKEY_free);
  if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
      OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    key = key_from_params("EC", bld);
  OSSL_PARAM_BLD_free(bld);
  return key;
}

// JOSE carries an ECDSA signature as r||s; libcrypto verifies DER.
bool ecdsa_raw_to_der(const std::string& raw, std::string& der) {
  // An ES256 signature is 64 bytes: r in the first 32 and s in the last 32.
  if (raw.size() != 64) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr);
  BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
  // On success, ECDSA_SIG_set0 hands r and s to sig. On any failure, all three are freed here.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    ECDSA_SIG_free(sig);
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* out = nullptr;
  // i2d allocates out, which is freed once copied into der.
  int len = i2d_ECDSA_SIG(sig, &out);
  ECDSA_SIG_free(sig);
  if (len <= 0) return false;
  der.assign(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  return true;
}

bool verify_sha256(EVP_PKEY* key, std::string_view signed_part, const std::string& signature) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // One-shot verify; any result other than 1, errors included, counts as not verified.
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

// aud may be a single string or an array, where any matching string element suffices. A missing or
// other-typed aud never matches.
bool audience_matches(const json::value* aud, const std::string& expected) {
  if (!aud) return false;
  if (aud->is_string()) return aud->get_string() == expected;
  if (aud->is_array())
    for (auto& a : aud->get_array())
      if (a.is_string() && a.get_string() == expected) return true;
  return false;
}

// Integer and floating values are both accepted, and a double is truncated toward zero, e.g.
// 1700000000.9 gives 1700000000. A missing or non-numeric claim, such as the string "123", sets
// present to false and returns 0.
std::int64_t number_claim(const json::object& claims, std::string_view key, bool& present) {
  auto* v = claims.if_contains(key);
  present = v && (v->is_int64() || v->is_uint64() || v->is_double());
  if (!present) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  return static_cast<std::int64_t>(v->get_double());
}

IdTokenResult refuse(std::string why) { return {false, std::move(why), {}}; }

}  // namespace

IdTokenResult verify_id_token(const std::string& jwt, const json::value& jwks, const IdTokenExpectation& expect) {
  auto first = jwt.find('.');
  auto second = first == std::string::npos ? std::string::npos : jwt.find('.', first + 1);
  // The token needs exactly two dots, so "a.b" and "a.b.c.d" are both malformed.
  if (second == std::string::npos || jwt.find('.', second + 1) != std::string::npos) return refuse("malformed token");

  std::string header_text, payload_text, signature;
  if (!base64url_decode(std::string_view(jwt).substr(0, first), header_text) ||
      !base64url_decode(std::string_view(jwt).substr(first + 1, second - first - 1), payload_text) ||
      !base64url_decode(std::string_view(jwt).substr(second + 1), signature))
    return refuse("malformed token encoding");

  json::error_code ec;
  json::value header = json::parse(header_text, ec);
  if (ec || !header.is_object()) return refuse("malformed token header");
  json::value payload = json::parse(payload_text, ec);
  if (ec || !payload.is_object()) return refuse("malformed token payload");

  const std::string alg = text_member(header.get_object(), "alg");
  const std::string kid = text_member(header.get_object(), "kid");
  // The algorithm is read from the unverified header, so it is limited to these two before any key
  // is tried.
  if (alg != "RS256" && alg != "ES256") return refuse("unsupported signing algorithm");

  const json::value* keys = jwks.is_object() ? jwks.get_object().if_contains("keys") : nullptr;
  if (!keys || !keys->is_array()) return refuse("provider key set unreadable");

  // The signature covers the encoded header and payload text, up to but not including the second
  // dot.
  const std::string_view signed_part = std::string_view(jwt).substr(0, second);
  bool verified = false;
  for (auto& k : keys->get_array()) {
    if (!k.is_object()) continue;
    const auto& jwk = k.get_object();
    // When the header names a kid, only keys with that kid are tried; without one, every key is
    // tried.
    if (!kid.empty() && text_member(jwk, "kid") != kid) continue;
    const std::string kty = text_member(jwk, "kty");
    const std::string key_alg = text_member(jwk, "alg");
    // A key that declares an algorithm is skipped unless it matches the header's.
    if (!key_alg.empty() && key_alg != alg) continue;
    if (alg == "RS256" && kty == "RSA") {
      PkeyPtr key = rsa_key(jwk);
      if (key && verify_sha256(key.get(), signed_part, signature)) verified = true;
    } else if (alg == "ES256" && kty == "EC") {
      std::string der;
      PkeyPtr key = ec_p256_key(jwk);
      if (key && ecdsa_raw_to_der(signature, der) && verify_sha256(key.get(), signed_part, der)) verified = true;
    }
    if (verified) break;
  }
  if (!verified) return refuse("signature does not verify against the provider's keys");

  auto& claims = payload.get_object();
  std::string issuer = expect.issuer;
  // "{tenantid}" is 10 characters and is replaced by the token's own tid claim before the issuer
  // is compared.
  if (auto pos = issuer.find("{tenantid}"); pos != std::string::npos) {
    const std::string tid = text_member(claims, "tid");
    if (tid.empty()) return refuse("token has no tenant");
    issuer.replace(pos, 10, tid);
  }
  if (text_member(claims, "iss") != issuer) return refuse("issuer mismatch");
  if (!audience_matches(claims.if_contains("aud"), expect.audience)) return refuse("audience mismatch");
  bool has_exp = false, has_iat = false;
  const auto exp = number_claim(claims, "exp", has_exp);
  const auto iat = number_claim(claims, "iat", has_iat);
  // exp is required and iat is optional. With leeway 60, a token whose exp is 1000 is accepted
  // until now reaches 1060, and iat may lie up to 60 seconds ahead.
  if (!has_exp || exp + expect.leeway < expect.now) return refuse("token expired");
  if (has_iat && iat - expect.leeway > expect.now) return refuse("token issued in the future");
  // The nonce is checked only when the expectation carries one.
  if (!expect.nonce.empty() && !equal_in_constant_time(text_member(claims, "nonce"), expect.nonce))
    return refuse("nonce mismatch");
  if (text_member(claims, "sub").empty()) return refuse("token has no subject");
  // The claims are moved out of the parsed payload into the result.
  return {true, {}, std::move(claims)};
}

}  // namespace vanoku::auth
