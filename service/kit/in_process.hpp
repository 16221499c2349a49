#pragma once
// Requests to the app's router in this process, the way the desktop's pages send them (JSON body,
// the session cookie, the app's own Origin). The demo seed makes its records through it, so they
// can never drift from what users can make, and the service tests call every endpoint with it.
//
//   kit::InProcessClient client(app);
//   client.sign_in(user_id);                      // a real session
//   auto res = client.call(http::Method::post, "/api/...", &body);  // the whole http::Response
#include <string>

#include <boost/json.hpp>

#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::kit {

class InProcessClient {
 public:
  explicit InProcessClient(App& app) : app_(app) {}
  // Starts a session for the user and sends its cookie from now on.
  void sign_in(const std::string& user_id);
  // Sends this cookie ("name=value", or empty for none) from now on.
  void use_cookie(std::string cookie) { cookie_ = std::move(cookie); }
  const std::string& cookie() const { return cookie_; }
  // Ends the session started by sign_in.
  void sign_out();

  http::Request request(http::Method method, const std::string& target, const boost::json::object* body = nullptr) const;
  http::Response call(http::Method method, const std::string& target, const boost::json::object* body = nullptr) const;

 private:
  App& app_;
  std::string cookie_;
};

// A session cookie ("name=value") for the user.
std::string session_cookie(App& app, const std::string& user_id);

}  // namespace vanoku::kit
