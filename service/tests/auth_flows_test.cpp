// Sign-in flows through the real router and a real SQLite database: repeated guesses are stopped,
// one-time tokens and codes work once and not after they expire, and no account loses its last way
// to sign in.
#include "app.hpp"
#include "auth/codes.hpp"
#include "auth/passwords.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>


namespace json = boost::json;
using namespace vanoku;

namespace {

// Each case runs on SQLite and, when the test cluster is there, on PostgreSQL.
class AuthFlows : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter picks the database: false keeps the app's default storage under the temporary
  // data directory, and true asks for a fresh PostgreSQL schema and passes its URL with
  // --database. When no cluster is configured, the case is skipped before any app is built, so
  // app_ stays null for skipped cases.
  void SetUp() override {
    std::vector<std::string> args{"--data-dir", dir_.path.string(), "--public-web-url", "http://127.0.0.1:9"};
    if (GetParam()) {
      schema_ = vanoku::testing::fresh_postgres_schema();
      if (!schema_) GTEST_SKIP() << "no PostgreSQL test cluster (VANOKU_TEST_PG_URL)";
      args.insert(args.end(), {"--database", schema_->url});
    }
    app_ = make_app(core::parse_settings(args));
  }

  // Holds what a test reads back from one request: the status, the parsed JSON body, and the
  // session cookie cut down to its name=value pair. The cookie is empty when the reply set no
  // session or cleared it.
  struct Reply {
    int status;
    json::object body;
    std::string cookie;  // the session cookie set by the reply, "name=value"
  };

  // Builds a JSON POST and hands it straight to the router, with no network. body_size is set by
  // hand to match the serialised body. The remote address defaults to one client, and tests about
  // per-client limits pass their own. The reply body is parsed as JSON, so every route used here
  // must answer with a JSON object.
  Reply post(const std::string& path, const json::object& body, const std::string& cookie = "",
             const std::string& address = "10.0.0.1") {
    http::Request req;
    req.method = http::Method::post;
    req.path = req.target = path;
    req.body = json::serialize(body);
    req.body_size = req.body.size();
    req.headers.set("Content-Type", "application/json");
    if (!cookie.empty()) req.headers.set("Cookie", cookie);
    req.remote_address = address;
    http::Response res = app_->router.handle(req);
    Reply r{res.status, json::parse(res.body).as_object(), ""};
    // Only a vanoku_session cookie with a value is kept. One starting "vanoku_session=;" clears
    // the session and is ignored, so an empty cookie means that no sign-in happened.
    for (auto& [name, value] : res.headers.all())
      if (name == "Set-Cookie" && value.starts_with("vanoku_session=") && !value.starts_with("vanoku_session=;"))
        r.cookie = value.substr(0, value.find(';'));
    return r;
  }

  // Inserts the user row directly, with a hashed password and an already verified email, so
  // sign-in can be tested without the sign-up flow. $4 fills both email_verified_at and created_at
  // with the same timestamp.
  std::string user_with_password(const std::string& email, const std::string& password) {
    std::string id = core::new_id();
    app_->db->exec("INSERT INTO users (id, email, name, password_hash, email_verified_at, created_at) VALUES ($1, $2, '', $3, $4, $4)",
                   {id, email, auth::hash_password(password), core::now_text()});
    return id;
  }

  // Gets a session the short way: it issues a sign_in one-time token for the user and exchanges
  // it. EXPECT is used because a failed ASSERT cannot return from a function that returns a value.
  // On failure the returned cookie is empty.
  std::string signed_in_cookie(const std::string& user_id) {
    auto reply = post("/api/auth/exchange-token", {{"token", auth::issue_token(*app_, "sign_in", user_id, "/")}});
    EXPECT_EQ(reply.status, 200);
    return reply.cookie;
  }

  vanoku::testing::TempDir dir_;
  std::unique_ptr<vanoku::testing::PgSchema> schema_;
  std::unique_ptr<App> app_;
};

// Runs every TEST_P twice, once per database, and names the runs SQLite and PostgreSQL in the
// output.
INSTANTIATE_TEST_SUITE_P(Databases, AuthFlows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; });

// Ten wrong guesses from one client each still get 400. The lock only shows on the next try, which
// gets 429 even with the right password. The lock is keyed on both the account and the client: the
// same client can still sign in to another account, failures spread over other clients don't stop
// the owner, and the owner's own ten failures lock only the owner's client.
TEST_P(AuthFlows, RepeatedWrongPasswordsLockTheClientOutOfTheAccountButNotTheOwner) {
  user_with_password("target@example.com", "Right-pass1");
  user_with_password("other@example.com", "Right-pass1");
  for (int i = 0; i < 10; ++i) {
    auto r = post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Wrong-pass" + std::to_string(i)}},
                  "", "10.6.6.6");
    ASSERT_EQ(r.status, 400) << i;
  }
  // The guessing client is refused even the right password, with a clear reason.
  auto locked = post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Right-pass1"}}, "", "10.6.6.6");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body.at("error").as_string(), "Too many attempts. Please try again later.");
  EXPECT_TRUE(locked.cookie.empty());
  // The same client may still sign in to another account.
  auto other = post("/api/auth/login", {{"email", "other@example.com"}, {"password", "Right-pass1"}}, "", "10.6.6.6");
  EXPECT_EQ(other.status, 200);
  EXPECT_FALSE(other.cookie.empty());
  // Guesses from many clients slow the account down but never lock its owner out.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Wrong"}}, "", "10.7.0." + std::to_string(i)).status, 400);
  auto owner = post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Right-pass1"}}, "", "10.9.9.9");
  EXPECT_EQ(owner.status, 200);
  EXPECT_FALSE(owner.cookie.empty());
  // The owner's own wrong guesses lock only the owner's client.
  for (int i = 0; i < 10; ++i) post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Wrong"}}, "", "10.9.9.9");
  EXPECT_EQ(post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Right-pass1"}}, "", "10.9.9.9").status, 429);
  EXPECT_EQ(post("/api/auth/login", {{"email", "target@example.com"}, {"password", "Right-pass1"}}, "", "10.9.9.8").status, 200);
}

// Three cases must look the same from outside: a user with a password, an address with no user,
// and a user with no password_hash. Each must get the same 400 and message, and each must run
// exactly one password verification, as counted by auth::password_verifications. So the work done
// per attempt does not depend on which case it was.
TEST_P(AuthFlows, ASignInToAnUnknownAddressChecksAPasswordAllTheSame) {
  user_with_password("known@example.com", "Right-pass1");
  std::string no_password = core::new_id();
  app_->db->exec("INSERT INTO users (id, email, name, email_verified_at, created_at) VALUES ($1, $2, '', $3, $3)",
                 {no_password, "provider.only@example.com", core::now_text()});
  for (const char* email : {"known@example.com", "nobody@example.com", "provider.only@example.com"}) {
    auto before = auth::password_verifications();
    auto r = post("/api/auth/login", {{"email", email}, {"password", "Wrong-pass1"}});
    EXPECT_EQ(r.status, 400) << email;
    EXPECT_EQ(r.body.at("error").as_string(), "Invalid email or password") << email;
    EXPECT_EQ(auth::password_verifications() - before, 1u) << email;
  }
}

// The first exchange returns the returnTo given at issue and a session cookie. The second exchange
// of the same token gets 401 with no cookie, so a token is spent by its first use.
TEST_P(AuthFlows, OneTimeTokensWorkOnce) {
  std::string id = user_with_password("once@example.com", "Right-pass1");
  std::string token = auth::issue_token(*app_, "sign_in", id, "/dashboard");
  auto first = post("/api/auth/exchange-token", {{"token", token}});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body.at("returnTo").as_string(), "/dashboard");
  EXPECT_FALSE(first.cookie.empty());
  auto second = post("/api/auth/exchange-token", {{"token", token}});
  EXPECT_EQ(second.status, 401);
  EXPECT_TRUE(second.cookie.empty());

  // A reset link, likewise.
  std::string reset = auth::issue_reset_token(*app_, id);
  // The same body is posted twice. The first sets the new password and spends the reset token, and
  // the second gets 400.
  json::object body{{"token", reset}, {"password", "New-pass12"}, {"confirmPassword", "New-pass12"}};
  EXPECT_EQ(post("/api/auth/reset-password/confirm", body).status, 200);
  EXPECT_EQ(post("/api/auth/reset-password/confirm", body).status, 400);
}

// Issues a code, a sign-in token and a reset token, then backdates the expiry of every code and
// token row. Each is refused because of its age, not because it is unknown. Each route signals
// expiry its own way: verify-email gives 400 with a field message, exchange-token gives 401, and
// reset-password/confirm gives 410.
TEST_P(AuthFlows, ExpiredCodesAndTokensAreRefused) {
  std::string id = user_with_password("late@example.com", "Right-pass1");
  app_->db->exec("UPDATE users SET email_verified_at = NULL WHERE id = $1", {id});
  std::string code = auth::issue_code(*app_, id, "verify_email");
  std::string token = auth::issue_token(*app_, "sign_in", id, "/");
  std::string reset = auth::issue_reset_token(*app_, id);
  // A timestamp one second before now, so the rows are already expired when they are read.
  const std::string past = core::text_after_seconds(-1);
  app_->db->exec("UPDATE auth_codes SET expires_at = $1", {past});
  app_->db->exec("UPDATE auth_tokens SET expires_at = $1", {past});

  auto verify = post("/api/auth/verify-email", {{"email", "late@example.com"}, {"token", code}});
  EXPECT_EQ(verify.status, 400);
  EXPECT_EQ(verify.body.at("form").at("errors").at("token").at(0).as_string(), "This code has expired. Please request a new one.");
  EXPECT_TRUE(verify.cookie.empty());
  EXPECT_EQ(post("/api/auth/exchange-token", {{"token", token}}).status, 401);
  EXPECT_EQ(post("/api/auth/reset-password/confirm", {{"token", reset}, {"password", "New-pass12"}, {"confirmPassword", "New-pass12"}}).status, 410);
  // The refused verification must leave the email unverified.
  EXPECT_TRUE(app_->db->query_one("SELECT id FROM users WHERE id = $1 AND email_verified_at IS NULL", {id}).has_value());
}

TEST_P(AuthFlows, WrongCodesVoidTheCodeAfterFiveTries) {
  std::string id = user_with_password("guess@example.com", "Right-pass1");
  app_->db->exec("UPDATE users SET email_verified_at = NULL WHERE id = $1", {id});
  std::string code = auth::issue_code(*app_, id, "verify_email");
  // The wrong guess is picked so that it can never equal the issued code.
  std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post("/api/auth/verify-email", {{"email", "guess@example.com"}, {"token", wrong}}).status, 400);
  // After five misses even the right code gets 400 and no cookie, so the fifth miss voids the
  // code.
  auto late = post("/api/auth/verify-email", {{"email", "guess@example.com"}, {"token", code}});
  EXPECT_EQ(late.status, 400);
  EXPECT_TRUE(late.cookie.empty());
}

// The user starts with only a Google link and no password. Unlinking it would leave no way to sign
// in, so the request gets 409 and google_id stays. With a Microsoft id added, Google may go, but
// then Microsoft is the last method and is refused. Once a password is set, Microsoft may go too.
TEST_P(AuthFlows, UnlinkIsRefusedWhenItWouldLeaveNoWayToSignIn) {
  std::string id = core::new_id();
  app_->db->exec("INSERT INTO users (id, email, name, google_id, google_email, email_verified_at, created_at)"
                 " VALUES ($1, 'only@example.com', '', 'g-1', 'only@example.com', $2, $2)",
                 {id, core::now_text()});
  std::string cookie = signed_in_cookie(id);
  auto refused = post("/api/auth/google/unlink", {}, cookie);
  EXPECT_EQ(refused.status, 409);
  EXPECT_FALSE(app_->db->query_one("SELECT google_id FROM users WHERE id = $1", {id})->is_null("google_id"));

  // With a second provider linked, either one may go, but not both.
  app_->db->exec("UPDATE users SET microsoft_id = 'm-1' WHERE id = $1", {id});
  EXPECT_EQ(post("/api/auth/google/unlink", {}, cookie).status, 200);
  EXPECT_TRUE(app_->db->query_one("SELECT google_id FROM users WHERE id = $1", {id})->is_null("google_id"));
  EXPECT_EQ(post("/api/auth/microsoft/unlink", {}, cookie).status, 409);

  // A password is a way to sign in too.
  app_->db->exec("UPDATE users SET password_hash = $1 WHERE id = $2", {auth::hash_password("Right-pass1"), id});
  EXPECT_EQ(post("/api/auth/microsoft/unlink", {}, cookie).status, 200);
}

}  // namespace

// The login reply's redirectTo points to onboarding while the user's onboarding flag is unset. A
// returnTo sent with the login takes precedence. After onboarding is set to 1, the user lands on
// the dashboard.
TEST_P(AuthFlows, ASignInLandsOnOnboardingUntilTheUserHasAnOrganisation) {
  auto id = user_with_password("newcomer@example.com", "Right-pass1");
  // Adds the fixed credentials to whatever extra members the body carries, and returns the
  // redirectTo of a sign-in that must succeed.
  auto sign_in = [&](json::object body) {
    body["email"] = "newcomer@example.com";
    body["password"] = "Right-pass1";
    auto r = post("/api/auth/login", body);
    EXPECT_EQ(r.status, 200);
    return std::string(r.body.at("redirectTo").as_string());
  };
  EXPECT_EQ(sign_in({}), "/onboarding");
  // A page to return to is kept, whoever signs in.
  EXPECT_EQ(sign_in({{"returnTo", "/settings/account/preferences"}}), "/settings/account/preferences");
  // Onboarding finished, or an organisation joined: the dashboard.
  app_->db->exec("UPDATE users SET onboarding = 1 WHERE id = $1", {id});
  EXPECT_EQ(sign_in({}), "/dashboard");
}
