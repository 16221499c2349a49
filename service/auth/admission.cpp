/*
 * Decides from the headers alone whether the server may spool a request body to disk. It also
 * copies the app's proxy and spool settings into the server options. The admission callback
 * answers 404, 401 or nothing, and nothing lets the body be read.
 */
#include "auth/admission.hpp"

#include "app.hpp"
#include "auth/sessions.hpp"
#include "files/routes.hpp"

namespace vanoku::auth {

std::optional<http::Response> admit_spooled_body(App& app, const http::Request& req) {
  // A body for an address no route answers is never read, whoever sends it.
  if (!app.router.answers(req.method, req.path)) return http::fail(404, "Not found");
  // A cookie that names no live session falls through to the signed-upload check rather than
  // failing at once.
  if (auto token = req.cookie(kSessionCookie); token && user_for_token(app, *token)) return std::nullopt;
  if (files::is_signed_upload_address(app, req)) return std::nullopt;
  return http::fail(401, "You are not signed in.");
}

void apply_request_guards(App& app, http::ServerOptions& options) {
  options.trusted_proxies = app.settings.trusted_proxies;
  options.max_spooled_per_client = app.settings.max_spooled_per_client;
  options.max_spooled_total = app.settings.max_spooled_total;
  // The callback holds the app by reference, so the app must outlive these server options.
  options.admit_spooled_body = [&app](const http::Request& req) { return admit_spooled_body(app, req); };
}

}  // namespace vanoku::auth
