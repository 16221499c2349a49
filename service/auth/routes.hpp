#pragma once
// Sign-in endpoints (register_auth_routes, declared in app.hpp): e-mail and password, mailed
// codes, password reset and change, the browser sign-in hand-off, sign-out and the time zone.
namespace vanoku {
struct App;
}

namespace vanoku::auth {
// Provider sign-in (/auth/<provider> and its callback), linking and unlinking: auth/providers.cpp.
void register_provider_routes(App& app);
}  // namespace vanoku::auth
