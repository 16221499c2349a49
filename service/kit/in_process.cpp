/*
 * Builds requests as the desktop pages send them, hands them straight to the app's router, and
 * keeps one session cookie across calls.
 */
#include "kit/in_process.hpp"

#include "app.hpp"
#include "auth/sessions.hpp"

namespace vanoku::kit {

std::string session_cookie(App& app, const std::string& user_id) {
  http::Response res;
  auth::start_session(app, res, user_id);
  std::string cookie(res.headers.get("Set-Cookie"));
  // Keeps only "name=value" before the first ';', dropping the cookie attributes; without a ';'
  // the whole header is kept.
  return cookie.substr(0, cookie.find(';'));
}

void InProcessClient::sign_in(const std::string& user_id) { cookie_ = session_cookie(app_, user_id); }

void InProcessClient::sign_out() {
  if (cookie_.empty()) return;
  http::Response res;
  // The request is built before the cookie is cleared, so it carries the session being ended; the
  // reply is discarded.
  auth::end_session(app_, request(http::Method::post, "/"), res);
  cookie_.clear();
}

http::Request InProcessClient::request(http::Method method, const std::string& target,
                                       const boost::json::object* body) const {
  http::Request req;
  req.method = method;
  req.target = target;
  auto q = target.find('?');
  // Without a '?', q is npos and the path is the whole target.
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query_params = http::parse_query(target.substr(q + 1));
  if (body) {
    req.body = boost::json::serialize(*body);
    req.body_size = req.body.size();
    req.headers.set("Content-Type", "application/json");
  }
  if (!cookie_.empty()) req.headers.set("Cookie", cookie_);
  req.headers.set("Origin", "app://localhost");  // as the desktop's pages send it
  req.remote_address = "127.0.0.1";
  return req;
}

http::Response InProcessClient::call(http::Method method, const std::string& target,
                                     const boost::json::object* body) const {
  auto req = request(method, target, body);
  // Goes through the router's handle, so the access guard runs as for a network request.
  return app_.router.handle(req);
}

}  // namespace vanoku::kit
