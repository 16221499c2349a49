#pragma once
// Cookie sessions: a random 32-byte token in an HttpOnly, SameSite=Lax cookie (Secure when the
// service is reached over HTTPS); the database keeps only its SHA-256 and its expiry.
#include <optional>
#include <string>

#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::auth {

inline constexpr const char* kSessionCookie = "vanoku_session";
inline constexpr long long kSessionSeconds = 30LL * 24 * 3600;

// Creates a session for the user and sets its cookie on the reply.
void start_session(App& app, http::Response& res, const std::string& user_id);
// Ends the request's session (if any) and clears the cookie.
void end_session(App& app, const http::Request& req, http::Response& res);
// The user whose unexpired session the token opens.
std::optional<http::CurrentUser> user_for_token(App& app, const std::string& token);

// Installs the middleware that makes req.user() load the session's user (lazily, on first use)
// and the cross-site check for state-changing requests.
void install_session_middleware(App& app);

}  // namespace vanoku::auth
