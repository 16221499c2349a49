/*
 * Registers the JSON endpoints for password sign-up and login, mailed verification codes, password
 * reset and change, sign-in token exchange, and the time zone and security settings, then adds the
 * provider routes. Each handler reads its body through kit::Form, whose done() raises the faults
 * collected so far as one 400. Guessable inputs are checked against attempt limits before the
 * guess, and failures are counted after it. Mail-sending endpoints check their allowances before
 * sending. A successful sign-in ends in signed_in, which adds the session to the reply.
 */
#include "auth/routes.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app.hpp"
#include "auth/codes.hpp"
#include "auth/limits.hpp"
#include "auth/passwords.hpp"
#include "auth/rules.hpp"
#include "auth/secrets.hpp"
#include "auth/sessions.hpp"
#include "auth/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::auth {

namespace json = boost::json;

namespace {

using FieldErrors = std::map<std::string, std::vector<std::string>>;

// The members of the sign-in forms. Each is read exactly as typed (passwords and codes are never
// trimmed; addresses are normalised by normalise_email); one of another JSON type is a 400 naming it.
const kit::Rule kEmail{.label = "Email"}, kPassword{.label = "Password"}, kConfirmPassword{.label = "Confirm password"},
    kCode{.label = "Verification code"}, kResetToken{.label = "Reset link"}, kSignInToken{.label = "Sign-in link"},
    kTimeZone{.label = "Time zone"};

// The ways the user can sign in, for the account security page.
const kit::RowShape kLinkedShape{
    {"google", "google", kit::boolean}, {"microsoft", "microsoft", kit::boolean}, {"apple", "apple", kit::boolean}};

// A failure with one message under one field of the form.
[[noreturn]] void field_error(const std::string& field, const std::string& message) {
  // The error carries a map with one field and one message, and the same text as its overall
  // message.
  throw http::ValidationError(FieldErrors{{field, {message}}}, message);
}

void send_mail(App& app, const std::string& to, const std::string& subject, const std::string& text) {
  // Mails go out as plain text only; the HTML part is left empty.
  app.mailer->send({.to = to, .subject = subject, .text = text, .html = ""});
}

// Counts a mail send against its allowance.
void require_within(App& app, const Limit& limit, const std::string& subject) {
  // count_attempt both records the attempt and reports whether it fits the allowance. A false
  // answer becomes a 429 before any mail is sent.
  if (!count_attempt(app, limit, subject)) throw http::HttpError(429, kTooManyAttempts);
}

// Guesses stop once their allowance of failures is used up.
void require_not_blocked(App& app, const Limit& limit, const std::string& subject) {
  // This only reads the count; the caller records a failure after a wrong guess.
  if (limit_reached(app, limit, subject)) throw http::HttpError(429, kTooManyAttempts);
}

// Percent-encoding keeps characters such as "+" or "&" in the address intact within the query.
std::string verify_page(const std::string& email) { return "/auth/verify-email?email=" + percent_encode(email); }

void mail_verification_code(App& app, const std::string& user_id, const std::string& email) {
  // The code is tied to the user and the purpose "verify_email", which the verify-email handler
  // passes to check_code.
  const std::string code = issue_code(app, user_id, "verify_email");
  send_mail(app, email, "Your Vanoku verification code",
            "Your Vanoku verification code is " + code +
                ".\n\nIt expires in 15 minutes. If you did not create an account, you can ignore this e-mail.\n");
}

// The reply a form gets when a mailed code does not match.
[[noreturn]] void refuse_code(CodeCheck check, const std::string& field) {
  // Expired and missing codes share one message; only CodeCheck::wrong gets "Invalid verification
  // code".
  if (check == CodeCheck::expired || check == CodeCheck::missing)
    field_error(field, "This code has expired. Please request a new one.");
  field_error(field, "Invalid verification code");
}

// Past its allowance of failures from all clients, an account's sign-ins are slowed down rather
// than refused, so its owner can still sign in while a guesser elsewhere gets few tries.
void slow_down_after_failures(App& app, const std::string& email) {
  // Below the allowance, over is negative and nothing waits. At exactly the allowance, over is 0
  // and the wait is one step. Each further failure adds one step, up to kLoginSlowDownMaxMs.
  long long over = attempts(app, kLoginFailuresPerAccount, email) - kLoginFailuresPerAccount.max;
  if (over < 0) return;
  auto ms = std::min<long long>(kLoginSlowDownMaxMs, (over + 1) * kLoginSlowDownStepMs);
  // The handler's worker thread is blocked for the whole delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Where a sign-in without a page to return to lands: onboarding for someone who belongs to no
// organisation and has not finished it, else the dashboard (the page goes there directly instead of
// through the start address, which would read the signed-in state a second time).
std::string landing(App& app, const std::string& user_id, const std::string& return_to) {
  // Any return address other than "/" is used as given.
  if (return_to != "/") return return_to;
  auto row = app.db->query_one(sql::kLanding, {user_id});
  // A missing row makes newcomer false, so the user lands on the dashboard.
  const bool newcomer = row && row->integer("onboarding") == 0 && row->is_null("organisation_id") &&
                        row->integer("memberships") == 0;
  return newcomer ? "/onboarding" : "/dashboard";
}

http::Response signed_in(App& app, const std::string& user_id, json::object payload) {
  http::Response res = http::ok(std::move(payload));
  start_session(app, res, user_id);
  return res;
}

}  // namespace

}  // namespace vanoku::auth

namespace vanoku {

void register_auth_routes(App& app) {
  using namespace auth;
  // Faults are added only to fields not already faulted for their JSON type, so each field shows
  // one message.
  app.router.post("/api/auth/signup", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const std::string email = normalise_email(form.exact_text("email", kEmail));
    const std::string password = form.exact_text("password", kPassword);
    const std::string return_to = clean_return_to(form.exact_text("returnTo", kReturnTo));
    if (!form.faulted("email") && !is_valid_email(email)) form.fault("email", "Invalid email address");
    if (auto problem = password_problem(password); problem && !form.faulted("password")) form.fault("password", *problem);
    form.done();
    // The pre-check gives the usual field error. The UniqueViolation catch below gives the same
    // answer when another sign-up inserts the address between this check and the insert.
    if (app.db->query_one(sql::kUserByEmail, {email})) field_error("email", "An account with this email already exists");
    const std::string id = core::new_id();
    try {
      // hash_password may wait for a hashing slot before the insert runs.
      app.db->exec(sql::kInsertUser, {id, email, hash_password(password), return_to, core::now_text()});
    } catch (const db::UniqueViolation&) {
      field_error("email", "An account with this email already exists");
    }
    // The result is ignored, so the first code always goes out, but it uses part of the allowance
    // that later resends check.
    count_attempt(app, kMailsPerAccount, email);
    mail_verification_code(app, id, email);
    return http::ok({{"redirectTo", verify_page(email)}});
  });

  app.router.post("/api/auth/login", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const std::string email = normalise_email(form.exact_text("email", kEmail));
    const std::string password = form.exact_text("password", kPassword);
    const std::string return_to = clean_return_to(form.exact_text("returnTo", kReturnTo));
    if (!form.faulted("email") && !is_valid_email(email)) form.fault("email", "Invalid email address");
    if (!form.faulted("password") && password.empty()) form.fault("password", "Password is required");
    form.done();
    // Combining the address and the client gives the key for failures of one account from one
    // client.
    const std::string account_and_client = email + " " + req.remote_address;
    // Both blocks are checked before any Argon2 work. The per-account count only slows sign-ins
    // down and never refuses them.
    require_not_blocked(app, kLoginFailuresPerAddress, req.remote_address);
    require_not_blocked(app, kLoginFailuresPerAccountAndClient, account_and_client);
    slow_down_after_failures(app, email);
    auto user = app.db->query_one(sql::kLoginUser, {email});
    // One password check whether or not the account exists, so the time tells nothing.
    if (!verify_password_or_dummy(user ? user->optional_text("password_hash") : std::nullopt, password) || !user) {
      // A failure is counted under all three keys.
      count_attempt(app, kLoginFailuresPerAddress, req.remote_address);
      count_attempt(app, kLoginFailuresPerAccountAndClient, account_and_client);
      count_attempt(app, kLoginFailuresPerAccount, email);
      return http::fail(400, "Invalid email or password");
    }
    // Success clears the account-and-client and account counts; the per-address count is left as
    // it is.
    clear_attempts(app, kLoginFailuresPerAccountAndClient, account_and_client);
    clear_attempts(app, kLoginFailuresPerAccount, email);
    const std::string id = user->text("id");
    // No session starts until the address is verified. The reply is the same whether or not the
    // mail allowance let a new code go out.
    if (user->is_null("email_verified_at")) {
      // The address is confirmed before the first session; a fresh code goes out.
      if (count_attempt(app, kMailsPerAccount, email)) mail_verification_code(app, id, email);
      return http::ok({{"redirectTo", verify_page(email)}});
    }
    return signed_in(app, id, {{"redirectTo", landing(app, id, return_to)}});
  });

  app.router.post("/api/auth/send-otp", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const std::string email = normalise_email(form.exact_text("email", kEmail));
    form.done();
    // Validation happens after done(), so an address of the wrong JSON type is reported by the
    // form first.
    if (!is_valid_email(email)) field_error("email", "Invalid email address");
    // Both allowances are counted even when no unverified account exists, keeping cost and answer
    // the same.
    require_within(app, kMailsPerAddress, req.remote_address);
    require_within(app, kMailsPerAccount, email);
    // The same answer whether or not the address has an account waiting for verification.
    if (auto user = app.db->query_one(sql::kUnverifiedUserByEmail, {email}))
      mail_verification_code(app, user->text("id"), email);
    return http::ok();
  });

  app.router.post("/api/auth/verify-email", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const std::string email = normalise_email(form.exact_text("email", kEmail));
    const std::string code = form.exact_text("token", kCode);
    form.done();
    // A malformed code is refused before the block check and is never counted as a wrong code.
    if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos)
      field_error("token", "Verification code must be 6 digits");
    require_not_blocked(app, kWrongCodesPerAddress, req.remote_address);
    auto user = app.db->query_one(sql::kUserByEmail, {email});
    // An unknown address is treated as a missing code: it counts as a failure and gets the
    // "expired" message.
    auto check = user ? check_code(app, user->text("id"), "verify_email", code) : CodeCheck::missing;
    if (check != CodeCheck::ok) {
      count_attempt(app, kWrongCodesPerAddress, req.remote_address);
      refuse_code(check, "token");
    }
    // user is non-null here, because CodeCheck::ok only comes from the branch that found a user.
    const std::string id = user->text("id");
    app.db->exec(sql::kVerifyEmail, {core::now_text(), id});
    // A new account starts with onboarding.
    return signed_in(app, id, {{"redirectTo", "/onboarding"}});
  });

  app.router.post("/api/auth/reset-password", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const std::string email = normalise_email(form.exact_text("email", kEmail));
    form.done();
    // An invalid address gives a plain 400, not a field error.
    if (!is_valid_email(email)) return http::fail(400, "Invalid email address");
    require_within(app, kMailsPerAddress, req.remote_address);
    require_within(app, kMailsPerAccount, email);
    // Nothing in the answer tells whether the address has an account.
    if (auto user = app.db->query_one(sql::kUserByEmail, {email})) {
      const std::string link = app.settings.public_web_url + "/auth/reset-password?token=" +
                               issue_reset_token(app, user->text("id"));
      send_mail(app, email, "Reset your Vanoku password",
                "Open this link to choose a new password:\n\n" + link +
                    "\n\nThe link works once and expires in one hour. If you did not ask for it, you can ignore this e-mail.\n");
    }
    return http::ok();
  });

  app.router.post("/api/auth/reset-password/confirm", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form form(body);
    const std::string password = form.exact_text("password", kPassword);
    const std::string confirmation = form.exact_text("confirmPassword", kConfirmPassword);
    const std::string token = form.exact_text("token", kResetToken);
    form.done();
    // Password problems and a mismatch are reported before the token is looked at, so they cost no
    // token attempt.
    if (auto problem = password_problem(password, false)) field_error("password", *problem);
    if (password != confirmation) field_error("confirmPassword", "Passwords don't match");
    require_not_blocked(app, kBadTokensPerAddress, req.remote_address);
    // Unknown and already used tokens come back empty and are counted. An expired token comes back
    // flagged and gets a 410 without being counted.
    auto use = use_reset_token(app, token);
    if (!use) {
      count_attempt(app, kBadTokensPerAddress, req.remote_address);
      return http::fail(400, "This reset link is invalid or has already been used.");
    }
    if (use->expired) return http::fail(410, "This reset link has expired. Please request a new one.");
    // The hash is computed before the transaction, so the slow Argon2 work does not run inside it.
    const std::string hash = hash_password(password);
    app.db->transaction([&](db::Connection& tx) {
      // Whoever held the old password is signed out everywhere; the mailbox proved the address.
      tx.exec(sql::kResetPassword, {hash, core::now_text(), use->user_id});
      // All sessions are deleted inside the same transaction, before signed_in below starts the
      // new one.
      tx.exec(sql::kDeleteSessions, {use->user_id});
    });
    return signed_in(app, use->user_id, {{"redirectTo", landing(app, use->user_id, "/")}});
  });

  app.router.post("/api/auth/exchange-token", [&app](http::Request& req) {
    // The block is checked before the body is even read.
    require_not_blocked(app, kBadTokensPerAddress, req.remote_address);
    auto body = req.json();
    kit::Form form(body);
    const std::string token = form.exact_text("token", kSignInToken);
    form.done();
    // finish_provider_link answers only for link grants; any other token falls through to the
    // sign-in token check.
    if (auto linked = finish_provider_link(app, req, token)) {
      // Of the link refusals, only 403 (another session's grant) counts as a bad token; expired
      // grants and refused links do not.
      if (linked->status == 403) count_attempt(app, kBadTokensPerAddress, req.remote_address);
      return std::move(*linked);
    }
    // Sign-in tokens are the ones the provider callback issues for the program's sign-ins.
    auto use = use_token(app, "sign_in", token);
    if (!use) {
      count_attempt(app, kBadTokensPerAddress, req.remote_address);
      return http::fail(401, "This sign-in link is invalid or has expired.");
    }
    return signed_in(app, use->user_id, {{"returnTo", use->return_to}});
  });

  app.router.get("/api/auth/oauth-info", [&app](http::Request& req) {
    const auto& me = req.require_user();
    auto row = app.db->query_one(sql::kLinkedEmails, {me.id});
    json::object info;
    for (const char* provider : {"google", "microsoft", "apple"}) {
      const std::string column = std::string(provider) + "_email";
      // A provider appears only when its address column is set. Each entry carries the user's name
      // from the same row.
      if (row && !row->is_null(column)) info[provider] = json::object{{"email", row->text(column)}, {"name", row->text("name")}};
    }
    return http::ok(std::move(info));
  });

  app.router.post("/api/auth/signout", [&app](http::Request& req) {
    http::Response res = http::ok();
    end_session(app, req, res);
    return res;
  });

  app.router.post("/api/auth/change-password", [&app](http::Request& req) {
    const auto& me = req.require_user();
    // The confirmation mail counts against the same per-account allowance as the other mails,
    // keyed by the session's address.
    if (!count_attempt(app, kMailsPerAccount, me.email)) return http::fail(429, kTooManyAttempts);
    const std::string code = issue_code(app, me.id, "change_password");
    send_mail(app, me.email, "Confirm your Vanoku password change",
              "Your code to confirm the new password is " + code +
                  ".\n\nIt expires in 15 minutes. If you did not ask to change your password, change it now: someone may have your current session.\n");
    return http::ok();
  });

  app.router.post("/api/auth/change-password/verify", [&app](http::Request& req) {
    const auto& me = req.require_user();
    auto body = req.json();
    kit::Form form(body);
    const std::string password = form.exact_text("password", kPassword);
    const std::string code = form.exact_text("otp", kCode);
    form.done();
    // A weak password is refused before the code is checked or any wrong code is counted.
    if (auto problem = password_problem(password)) return http::fail(400, *problem);
    require_not_blocked(app, kWrongCodesPerAddress, req.remote_address);
    switch (check_code(app, me.id, "change_password", code)) {
      case CodeCheck::ok: break;
      case CodeCheck::wrong:
        count_attempt(app, kWrongCodesPerAddress, req.remote_address);
        return http::fail(400, "Invalid OTP");
      // This branch covers every result other than ok and wrong, including expired and missing
      // codes.
      default: return http::fail(400, "This code has expired. Please request a new one.");
    }
    // kDeleteOtherSessions keeps only the session whose cookie hash equals this one.
    const std::string session_hash = core::sha256_hex(req.cookie(kSessionCookie).value_or(""));
    const std::string hash = hash_password(password);
    app.db->transaction([&](db::Connection& tx) {
      tx.exec(sql::kSetPassword, {hash, me.id});
      // Other sessions end with the old password; this one carries on.
      tx.exec(sql::kDeleteOtherSessions, {me.id, session_hash});
    });
    return http::ok();
  });

  app.router.post("/api/settings/timezone", [&app](http::Request& req) {
    const auto& me = req.require_user();
    auto body = req.json();
    kit::Form form(body);
    const std::string zone = form.exact_text("timezone", kTimeZone);
    form.done();
    // The name is validated before it is stored.
    if (!is_valid_time_zone_name(zone)) return http::fail(400, "Invalid time zone");
    app.db->exec(sql::kSetTimeZone, {zone, me.id});
    return http::ok();
  });

  app.router.get("/api/settings/account/security", [&app](http::Request& req) {
    const auto& me = req.require_user();
    auto row = app.db->query_one(sql::kSecurity, {me.id});
    // A missing row is answered as not signed in.
    if (!row) return http::fail(401, "Not signed in");
    return http::ok({{"email", row->text("email")},
                     {"hasPassword", row->boolean("has_password")},
                     {"linked", kit::to_json(*row, kLinkedShape)}});
  });

  // Provider routes are added after the password routes, under /auth/<provider> and
  // /api/auth/<provider>.
  register_provider_routes(app);
}

}  // namespace vanoku
