#pragma once
// Sign-in endpoints (register_auth_routes, declared in app.hpp): e-mail and password, mailed
// codes, password reset and change, the browser sign-in hand-off, sign-out and the time zone.
#include <optional>
#include <string>

#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::auth {
// Provider sign-in (/auth/<provider> and its callback), linking and unlinking: auth/providers.cpp.
void register_provider_routes(App& app);
// Completes a link started from the program when the program's session exchanges the token the
// system browser handed back; nothing when the token is not such a link.
std::optional<http::Response> finish_provider_link(App& app, const http::Request& req, const std::string& token);
}  // namespace vanoku::auth
