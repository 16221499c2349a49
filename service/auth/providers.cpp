// Sign-in with Google, Microsoft and Apple: the authorisation-code flow with PKCE, a stored state
// per attempt, the checked ID token, and the user it signs in, links or creates.
#include "app.hpp"
#include "auth/codes.hpp"
#include "auth/oidc.hpp"
#include "auth/routes.hpp"
#include "auth/rules.hpp"
#include "auth/secrets.hpp"
#include "auth/sessions.hpp"
#include "auth/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/validate.hpp"

#include <cstdio>

namespace vanoku::auth {

namespace json = boost::json;

namespace {

constexpr long long kStateSeconds = 10 * 60;

// Fixed statements per provider: column names never come from input.
struct ProviderInfo {
  const char* id;
  const char* label;
  const char* default_issuer;
  const char* find_user;
  const char* link_user;
  const char* unlink_user;
};

constexpr ProviderInfo kProviders[] = {
    {"google", "Google", "https://accounts.google.com", sql::kUserByGoogle, sql::kLinkGoogle, sql::kUnlinkGoogle},
    {"microsoft", "Microsoft", "https://login.microsoftonline.com/common/v2.0", sql::kUserByMicrosoft,
     sql::kLinkMicrosoft, sql::kUnlinkMicrosoft},
    {"apple", "Apple", "https://appleid.apple.com", sql::kUserByApple, sql::kLinkApple, sql::kUnlinkApple},
};

ProviderConfig config_for(const App& app, const ProviderInfo& p) {
  ProviderConfig c{p.id, p.label, p.default_issuer, "", ""};
  if (auto it = app.settings.oidc.find(p.id); it != app.settings.oidc.end()) {
    if (!it->second.issuer.empty()) c.issuer = it->second.issuer;
    c.client_id = it->second.client_id;
    c.client_secret = it->second.client_secret;
  }
  return c;
}

std::string html_page(const std::string& title, const std::string& text) {
  // Only our own fixed texts and provider labels reach this page.
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title><meta name=\"viewport\" content=\"width=device-width\"></head>"
         "<body style=\"font-family:system-ui,sans-serif;max-width:32rem;margin:4rem auto;padding:0 1rem\"><h1>" +
         title + "</h1><p>" + text + "</p><p><a href=\"/auth\">Back to sign in</a></p></body></html>";
}

http::Response page(int status, const std::string& title, const std::string& text) {
  auto res = http::Response::text(status, html_page(title, text), "text/html; charset=utf-8");
  res.headers.set("Cache-Control", "no-store");
  return res;
}

http::Response redirect(const std::string& location) {
  http::Response res;
  res.status = 302;
  res.headers.set("Location", location);
  res.headers.set("Cache-Control", "no-store");
  return res;
}

std::string with_query(const std::string& path, const std::string& name, const std::string& value) {
  return path + (path.find('?') == std::string::npos ? "?" : "&") + name + "=" + percent_encode(value);
}

// The attempt's state is also kept in a cookie of the browser that started it, so a callback
// address passed to someone else's browser signs nobody in. Apple answers with a cross-site form
// post, which carries only SameSite=None cookies (these need HTTPS).
std::string state_cookie_name(const ProviderInfo& p) { return std::string("vanoku_oauth_") + p.id; }

std::string state_cookie(const App& app, const ProviderInfo& p, const std::string& value, long long max_age) {
  std::string c = state_cookie_name(p) + "=" + value + "; Path=/auth/" + p.id + "; HttpOnly; Max-Age=" + std::to_string(max_age);
  return c + (app.settings.public_is_https() ? "; SameSite=None; Secure" : "; SameSite=Lax");
}

std::string redirect_uri(const App& app, const ProviderInfo& p) {
  return app.settings.public_web_url + "/auth/" + p.id + "/callback";
}

std::string claim(const json::object& claims, std::string_view key) {
  auto* v = claims.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool email_verified(const json::object& claims) {
  auto* v = claims.if_contains("email_verified");
  return v && ((v->is_bool() && v->get_bool()) || (v->is_string() && v->get_string() == "true"));
}

struct Outcome {
  std::string user_id;
  bool created = false;
  std::string refusal;  // a sentence for the user when the sign-in cannot go on
};

// Links the provider account to a signed-in user who asked for it.
Outcome link_account(App& app, const ProviderInfo& p, const std::string& subject, const std::string& email,
                     const std::string& user_id) {
  auto owner = app.db->query_one(p.find_user, {subject});
  if (owner && owner->text("id") != user_id)
    return {"", false, std::string("This ") + p.label + " account is already linked to another Vanoku account."};
  app.db->exec(p.link_user, {subject, email.empty() ? db::Value() : db::Value(email), user_id});
  return {user_id};
}

// Links the provider account to the user asking for it, or finds its user, or the user with the
// same (provider-verified) address, or creates a new user.
Outcome resolve_user(App& app, const ProviderInfo& p, const json::object& claims, const std::optional<std::string>& link_user) {
  const std::string subject = claim(claims, "sub");
  const std::string email = normalise_email(claim(claims, "email"));
  std::string name = claim(claims, "name");
  if (name.empty()) name = claim(claims, "given_name") + (claim(claims, "family_name").empty() ? "" : " " + claim(claims, "family_name"));
  const std::string label = p.label;

  if (link_user) return link_account(app, p, subject, email, *link_user);
  auto owner = app.db->query_one(p.find_user, {subject});
  if (owner) {
    if (!email.empty()) app.db->exec(p.link_user, {subject, email, owner->text("id")});
    return {owner->text("id")};
  }
  if (email.empty() || !is_valid_email(email))
    return {"", false, label + " did not share an e-mail address, which a Vanoku account needs."};
  if (auto existing = app.db->query_one(sql::kUserForProviderEmail, {email})) {
    if (!email_verified(claims))
      return {"", false, "An account with this e-mail address exists. Log in with your password, then link " + label +
                             " on the account security page."};
    const std::string id = existing->text("id");
    app.db->transaction([&](db::Connection& tx) {
      if (existing->is_null("email_verified_at")) {
        // Whoever signed up with this address never proved it is theirs; the provider just did.
        // Nothing they set up survives: their password, sessions, codes and tokens go.
        tx.exec(sql::kDropUnprovenPassword, {id});
        tx.exec(sql::kDeleteSessions, {id});
        tx.exec(sql::kDeleteCodes, {id});
        tx.exec(sql::kDeleteTokens, {id});
      }
      tx.exec(p.link_user, {subject, email, id});
      tx.exec(sql::kMarkVerified, {core::now_text(), id});
    });
    return {id};
  }
  const std::string id = core::new_id();
  app.db->exec(sql::kInsertProviderUser, {id, email, name, core::now_text()});
  app.db->exec(p.link_user, {subject, email, id});
  return {id, true};
}

bool same_user(const http::Request& req, const std::string& user_id) {
  const auto* me = req.user();
  return me && me->id == user_id;
}

http::Response link_refused(const std::string& label) {
  return page(403, "Link refused",
              "This link was started from another session. To link " + label +
                  ", sign in to your own Vanoku account and start linking from the account security page.");
}

// Linking from the program: the provider account is held for the program's session, which
// completes the link when it exchanges the token (finish_provider_link); a link address opened by
// anyone else ends with a token only their own session could use, and it belongs to another user.
constexpr long long kGrantSeconds = 5 * 60;

std::string hold_link_for_program(App& app, const ProviderInfo& p, const std::string& user_id, const std::string& subject,
                                  const std::string& email, const std::string& return_to) {
  const std::string token = core::random_token(32);
  app.db->exec(sql::kDeleteExpiredGrants, {core::now_text()});
  app.db->exec(sql::kInsertGrant, {core::sha256_hex(token), user_id, p.id, subject,
                                   email.empty() ? db::Value() : db::Value(email), return_to,
                                   core::text_after_seconds(kGrantSeconds)});
  return token;
}

http::Response start(App& app, const ProviderInfo& p, http::Request& req) {
  const ProviderConfig provider = config_for(app, p);
  const std::string label = p.label;
  if (!provider.configured())
    return page(503, "Sign-in unavailable", "Sign-in with " + label + " is not configured on this server.");
  std::optional<std::string> link_user;
  std::string return_to = clean_return_to(req.query("returnTo").value_or("/"));
  const bool native = req.query_flag("native");
  if (auto link_token = req.query("linkToken")) {
    auto use = use_token(app, "link", *link_token);
    if (!use) return page(400, "Link expired", "This link has expired. Start linking " + label + " again from Vanoku.");
    // In a browser, only the session that asked may link; the program's system browser has no
    // session, so there the program's own session collects the link when it comes back.
    if (!native && !same_user(req, use->user_id)) return link_refused(label);
    link_user = use->user_id;
    return_to = use->return_to;
  }
  Discovery discovery;
  try {
    discovery = discover(provider);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[auth] %s discovery failed: %s\n", p.id, e.what());
    return page(502, "Sign-in unavailable", label + " cannot be reached right now. Please try again later.");
  }
  const std::string state = core::random_token(32);
  AuthorizationRequest request{redirect_uri(app, p), state, core::random_token(16), core::random_token(48), ""};
  if (auto hint = req.query("loginHint"); hint && is_valid_email(normalise_email(*hint))) request.login_hint = normalise_email(*hint);
  const std::string platform = req.query("platform").value_or(native ? "mobile" : "web");
  app.db->exec(sql::kDeleteExpiredStates, {core::now_text()});
  app.db->exec(sql::kInsertState,
               {core::sha256_hex(state), p.id, request.code_verifier, request.nonce, return_to, native,
                platform == "desktop" ? "desktop" : platform == "mobile" ? "mobile" : "web", link_user, core::now_text(),
                core::text_after_seconds(kStateSeconds)});
  http::Response res = redirect(authorization_url(provider, discovery, request));
  res.headers.add("Set-Cookie", state_cookie(app, p, state, kStateSeconds));
  return res;
}

http::Response callback(App& app, const ProviderInfo& p, http::Request& req) {
  // Apple answers with a form post; the others come back with a query.
  auto params = req.method == http::Method::post ? http::parse_query(req.body) : req.query_params;
  auto param = [&](std::string_view name) -> std::string {
    for (auto& [k, v] : params)
      if (k == name) return v;
    return {};
  };
  const std::string label = p.label;
  auto failed = [&](const std::string& why) {
    std::fprintf(stderr, "[auth] %s sign-in failed: %s\n", p.id, why.c_str());
    return page(400, "Sign-in failed", "Sign-in with " + label + " did not complete. Please try again.");
  };
  const std::string state = param("state");
  if (state.empty() || state.size() > 128) return failed("no state");
  if (!equal_in_constant_time(req.cookie(state_cookie_name(p)).value_or(""), state)) return failed("state not started in this browser");
  auto row = app.db->query_one(sql::kUseState, {core::sha256_hex(state)});
  if (!row || row->text("provider") != p.id || row->text("expires_at") <= core::now_text()) return failed("unknown or expired state");
  if (!param("error").empty()) return failed("provider answered " + param("error"));
  const std::string code = param("code");
  if (code.empty()) return failed("no code");

  json::object claims;
  const ProviderConfig provider = config_for(app, p);
  if (!provider.configured()) return failed("provider not configured");
  try {
    claims = exchange_code(provider, discover(provider), code, redirect_uri(app, p), row->text("code_verifier"), row->text("nonce"));
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  auto done = [&](http::Response res) {
    res.headers.add("Set-Cookie", state_cookie(app, p, "", 0));
    return res;
  };
  const auto link_user = row->optional_text("link_user_id");
  if (link_user && row->boolean("is_native")) {
    const std::string token = hold_link_for_program(app, p, *link_user, claim(claims, "sub"),
                                                    normalise_email(claim(claims, "email")), row->text("return_to"));
    std::string target = with_query("/auth/native-callback", "token", token);
    target = with_query(target, "returnTo", row->text("return_to"));
    return done(redirect(with_query(target, "platform", row->text("platform"))));
  }
  // The start was checked against the browser's session, and the state cookie ties the answer to
  // that browser. A provider that answers with a cross-site form post (Apple) brings no session
  // cookie along; every other answer must come back to the same signed-in user.
  if (link_user && req.method == http::Method::get && !same_user(req, *link_user)) return done(link_refused(label));
  Outcome outcome = resolve_user(app, p, claims, link_user);
  if (!outcome.refusal.empty()) return page(409, "Sign-in failed", outcome.refusal);

  const std::string return_to = outcome.created ? std::string("/onboarding") : row->text("return_to");
  if (row->boolean("is_native")) {
    // The program picks the sign-in up through its own address; the browser keeps no session.
    const std::string token = issue_token(app, "sign_in", outcome.user_id, return_to);
    std::string target = with_query("/auth/native-callback", "token", token);
    target = with_query(target, "returnTo", return_to);
    return done(redirect(with_query(target, "platform", row->text("platform"))));
  }
  http::Response res = redirect(with_query(return_to, "fromOAuth", "1"));
  start_session(app, res, outcome.user_id);
  return done(std::move(res));
}

}  // namespace

std::optional<http::Response> finish_provider_link(App& app, const http::Request& req, const std::string& token) {
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto grant = app.db->query_one(sql::kUseGrant, {core::sha256_hex(token)});
  if (!grant) return std::nullopt;
  if (grant->text("expires_at") <= core::now_text())
    return http::fail(401, "This link has expired. Start linking again from Vanoku.");
  if (!same_user(req, grant->text("user_id")))
    return http::fail(403, "This link was started from another session and links nothing.");
  for (const ProviderInfo& p : kProviders) {
    if (grant->text("provider") != p.id) continue;
    Outcome outcome = link_account(app, p, grant->text("subject"), grant->optional_text("email").value_or(""),
                                   grant->text("user_id"));
    if (!outcome.refusal.empty()) return http::fail(409, outcome.refusal);
    return http::ok({{"returnTo", grant->text("return_to")}});
  }
  return http::fail(400, "Unknown sign-in provider.");
}

void register_provider_routes(App& app) {
  for (const ProviderInfo& p : kProviders) {
    const std::string base = std::string("/auth/") + p.id;
    app.router.get(base, [&app, &p](http::Request& req) { return start(app, p, req); });
    app.router.get(base + "/callback", [&app, &p](http::Request& req) { return callback(app, p, req); });
    app.router.post(base + "/callback", [&app, &p](http::Request& req) { return callback(app, p, req); });

    // Starts linking for the signed-in user: a single-use start address ties the browser's sign-in
    // to this user, so it may run in the system browser, which has no session of its own.
    app.router.post(std::string("/api/auth/") + p.id + "/link", [&app, &p](http::Request& req) {
      const auto& me = req.require_user();
      if (!config_for(app, p).configured())
        return http::fail(503, std::string("Sign-in with ") + p.label + " is not configured on this server.");
      auto body = req.json();
      kit::Form form(body);
      auto asked_return = form.exact_text("returnTo", kReturnTo);
      auto native = form.boolean("native", {.label = "Native"});
      form.done();
      const std::string return_to = clean_return_to(asked_return);
      std::string url = with_query(std::string("/auth/") + p.id, "linkToken", issue_token(app, "link", me.id, return_to));
      if (native.value_or(false)) url += "&native=1&platform=desktop";
      return http::ok({{"url", url}});
    });

    app.router.post(std::string("/api/auth/") + p.id + "/unlink", [&app, &p](http::Request& req) {
      const auto& me = req.require_user();
      auto row = app.db->query_one(sql::kSignInWays, {me.id});
      if (!row) return http::fail(401, "Not signed in");
      int other_ways = row->is_null("password_hash") ? 0 : 1;
      for (const ProviderInfo& other : kProviders)
        if (&other != &p && !row->is_null(std::string(other.id) + "_id")) ++other_ways;
      if (other_ways == 0)
        return http::fail(409, std::string("Set a password or link another account before unlinking ") + p.label +
                                   ": it is your only way to sign in.");
      app.db->exec(p.unlink_user, {me.id});
      return http::ok();
    });
  }
}

}  // namespace vanoku::auth
