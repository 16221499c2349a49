#include "auth/sessions.hpp"

#include "app.hpp"
#include "auth/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::auth {
namespace {
std::string cookie_attributes(const App& app, long long max_age) {
  std::string a = "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(max_age);
  if (app.settings.public_is_https()) a += "; Secure";
  return a;
}

// State-changing requests that carry cookies must come from our own pages: a JSON body (which a
// cross-site page cannot send without a preflight we never grant), or an Origin of the service
// itself or of the desktop's page. A cross-site Origin is refused even with a multipart body,
// which a plain HTML form can send.
std::optional<http::Response> cross_site_check(const App& app, const http::Request& req) {
  if (!http::is_state_changing(req.method) || !req.headers.has("Cookie")) return std::nullopt;
  // A sign-in provider posts its answer from its own site; the attempt's state cookie, state
  // record and PKCE verifier protect that address instead.
  if (req.path.starts_with("/auth/") && req.path.ends_with("/callback")) return std::nullopt;
  std::string_view origin = req.header("Origin");
  if (!origin.empty()) {
    if (origin == app.settings.public_origin() || origin == "app://localhost") return std::nullopt;
    return http::fail(403, "Cross-site requests are not allowed.");
  }
  if (req.header("Sec-Fetch-Site") == "cross-site") return http::fail(403, "Cross-site requests are not allowed.");
  std::string type = req.content_type();
  if (type == "application/json" || type == "multipart/form-data") return std::nullopt;
  return http::fail(403, "Cross-site requests are not allowed.");
}
}  // namespace

void start_session(App& app, http::Response& res, const std::string& user_id) {
  std::string token = core::random_token(32);
  // Expired sessions are cleared as new ones begin, so the table does not grow without end.
  app.db->exec(sql::kDeleteExpiredSessions, {core::now_text()});
  app.db->exec(sql::kInsertSession,
               {core::sha256_hex(token), user_id, core::now_text(), core::text_after_seconds(kSessionSeconds)});
  res.headers.add("Set-Cookie", std::string(kSessionCookie) + "=" + token + cookie_attributes(app, kSessionSeconds));
}

void end_session(App& app, const http::Request& req, http::Response& res) {
  if (auto token = req.cookie(kSessionCookie))
    app.db->exec(sql::kDeleteSession, {core::sha256_hex(*token)});
  res.headers.add("Set-Cookie", std::string(kSessionCookie) + "=" + cookie_attributes(app, 0));
}

std::optional<http::CurrentUser> user_for_token(App& app, const std::string& token) {
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto row = app.db->query_one(sql::kSessionUser, {core::sha256_hex(token), core::now_text()});
  if (!row) return std::nullopt;
  return http::CurrentUser{row->text("id"), row->text("email"), row->text("name")};
}

void install_session_middleware(App& app) {
  app.router.use([&app](http::Request& req) { return cross_site_check(app, req); });
  app.router.use([&app](http::Request& req) -> std::optional<http::Response> {
    req.load_user = [&app, &req]() -> std::optional<http::CurrentUser> {
      auto token = req.cookie(kSessionCookie);
      return token ? user_for_token(app, *token) : std::nullopt;
    };
    return std::nullopt;
  });
}

}  // namespace vanoku::auth
