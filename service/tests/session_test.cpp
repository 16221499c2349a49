// Sessions, the cross-site rule for state-changing requests and passwords.
#include <gtest/gtest.h>

#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Checks that a session cookie opens the session until sign-out or expiry, that state-changing
// POSTs are refused when they look cross-site, and that passwords hash and verify. whoami_routes
// adds routes to each TestService built with it: they answer with the signed-in user's email, or
// end the session. start_session or sign_in gives the cookie that later requests carry. Some
// checks read the sessions table directly to see what is stored.
void whoami_routes(App& app) {
  // One handler serves both GET and POST, so the cross-site test can compare a read with a state
  // change on a single address. require_user gives 401 when there is no valid session, as the
  // checks below show.
  auto whoami = [](http::Request& req) { return http::ok({{"email", req.require_user().email}}); };
  app.router.get("/api/test/whoami", whoami);
  app.router.post("/api/test/whoami", whoami);
  // The handler captures app by reference, so the App must outlive the router that holds it.
  app.router.post("/api/test/signout", [&app](http::Request& req) {
    auto res = http::ok();
    auth::end_session(app, req, res);
    return res;
  });
}

TEST(Sessions, CookieOpensTheSessionUntilItEnds) {
  TestService svc({.routes = whoami_routes});
  std::string user = add_user(svc.app(), "pm@example.com");
  http::Response res;
  // start_session writes onto a bare Response, so the Set-Cookie header can be checked without any
  // request.
  auth::start_session(svc.app(), res, user);
  std::string set_cookie(res.headers.get("Set-Cookie"));
  EXPECT_TRUE(set_cookie.starts_with("vanoku_session="));
  for (const char* attr : {"; HttpOnly", "; SameSite=Lax", "; Path=/", "; Max-Age="})
    EXPECT_NE(set_cookie.find(attr), std::string::npos) << attr;
  // A default TestService has a plain http public origin, so no Secure flag is set. The next test
  // sets an https URL and expects the flag.
  EXPECT_EQ(set_cookie.find("Secure"), std::string::npos);  // plain http here
  // 15 is the length of "vanoku_session=". The token runs from there to the first semicolon.
  std::string token = set_cookie.substr(15, set_cookie.find(';') - 15);
  EXPECT_EQ(token.size(), 43u);  // 32 random bytes
  // only the hash is stored
  EXPECT_FALSE(svc.app().db->query_one("SELECT user_id FROM sessions WHERE token_hash = $1", {token}));

  // Each request below sends only this header, so the whoami result depends on the cookie alone.
  std::string cookie = "Cookie: vanoku_session=" + token;
  EXPECT_EQ(svc.get("/api/test/whoami", {cookie}).json().at("email"), "pm@example.com");
  // A token with no stored hash and a request with no cookie both give 401.
  EXPECT_EQ(svc.get("/api/test/whoami", {"Cookie: vanoku_session=forged"}).status, 401);
  EXPECT_EQ(svc.get("/api/test/whoami").status, 401);

  // Signing out is itself a POST, so it sends a JSON Content-Type to pass the cross-site rule
  // tested below.
  auto out = svc.call({.method = "POST", .path = "/api/test/signout", .body = "{}",
                       .headers = {cookie, "Content-Type: application/json"}});
  EXPECT_EQ(out.status, 200);
  // Max-Age=0 tells the browser to drop the cookie. The next request shows the server also refuses
  // the same token afterwards.
  EXPECT_NE(out.header("set-cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(svc.get("/api/test/whoami", {cookie}).status, 401);

  // an expired session opens nothing
  std::string old_token = core::random_token(32);
  // The row is written directly, keyed by sha256_hex of the token as the store keeps it, with an
  // expiry already past. No session start is involved.
  svc.app().db->exec("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
                     {core::sha256_hex(old_token), user, "2020-01-01T00:00:00.000Z", "2020-01-31T00:00:00.000Z"});
  EXPECT_EQ(svc.get("/api/test/whoami", {"Cookie: vanoku_session=" + old_token}).status, 401);
  // and is cleared when the next session begins
  svc.sign_in(user);
  // The lookup is by hash, the way the row was stored, so a miss means the row itself was removed.
  EXPECT_FALSE(svc.app().db->query_one("SELECT user_id FROM sessions WHERE token_hash = $1", {core::sha256_hex(old_token)}));
}

TEST(Sessions, CookieIsSecureBehindHttps) {
  // Only the public URL changes here. With an https origin, start_session adds Secure.
  TestService svc({.settings = [](core::Settings& s) { s.public_web_url = "https://app.vanoku.example"; }});
  http::Response res;
  auth::start_session(svc.app(), res, add_user(svc.app(), "a@example.com"));
  EXPECT_NE(std::string(res.headers.get("Set-Cookie")).find("; Secure"), std::string::npos);
}

TEST(CrossSite, RefusesFormPostsFromOtherSites) {
  TestService svc({.routes = whoami_routes});  // public origin http://127.0.0.1:8787
  std::string cookie = svc.sign_in(add_user(svc.app(), "pm@example.com"));
  struct Case {
    const char* label;
    std::vector<std::string> headers;
    bool with_cookie;
    long status;
  };
  const std::vector<Case> cases = {
      {"JSON from our page", {"Content-Type: application/json"}, true, 200},
      {"JSON, our origin", {"Content-Type: application/json", "Origin: http://127.0.0.1:8787"}, true, 200},
      {"the desktop page", {"Content-Type: text/plain", "Origin: app://localhost"}, true, 200},
      {"form post from our origin", {"Origin: http://127.0.0.1:8787"}, true, 200},
      {"form post, no origin", {"Content-Type: application/x-www-form-urlencoded"}, true, 403},
      {"form post, other site", {"Content-Type: application/x-www-form-urlencoded", "Origin: https://evil.example"}, true, 403},
      {"multipart, other site", {"Content-Type: multipart/form-data; boundary=x", "Origin: https://evil.example"}, true, 403},
      {"JSON, other site", {"Content-Type: application/json", "Origin: https://evil.example"}, true, 403},
      {"text, cross-site fetch", {"Content-Type: text/plain", "Sec-Fetch-Site: cross-site"}, true, 403},
      {"no cookie at all", {"Content-Type: application/x-www-form-urlencoded"}, false, 401},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    // The session cookie is appended only when the case asks for it. The last case therefore ends
    // at 401 before any cross-site check applies.
    if (c.with_cookie) headers.push_back(cookie);
    auto res = svc.call({.method = "POST", .path = "/api/test/whoami", .body = "{}", .headers = headers});
    EXPECT_EQ(res.status, c.status) << c.label;
    // Refusals still answer in JSON with success false, so a client can read the outcome whatever
    // the status.
    EXPECT_EQ(res.json().at("success"), c.status == 200) << c.label;
  }
  // reads are not state-changing
  EXPECT_EQ(svc.get("/api/test/whoami", {cookie, "Origin: https://evil.example"}).status, 200);
}

TEST(Passwords, HashesWithArgon2idAndVerifies) {
  std::string hash = auth::hash_password("correct horse battery staple");
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  // Two hashes of one password differ, so each call draws its own salt. verify_password must take
  // the salt back out of the stored hash for the next check to pass.
  EXPECT_NE(hash, auth::hash_password("correct horse battery staple"));  // salted
  EXPECT_TRUE(auth::verify_password(hash, "correct horse battery staple"));
  EXPECT_FALSE(auth::verify_password(hash, "correct horse battery stapler"));
  // An empty stored hash gives false rather than an exception.
  EXPECT_FALSE(auth::verify_password("", "anything"));
}

}  // namespace
}  // namespace vanoku::testing
