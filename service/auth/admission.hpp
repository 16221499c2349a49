#pragma once
// What the server checks on a request's headers before it reads a body to disk, and the
// client-address settings it uses: installed on the server by the program (and by tests).
#include <optional>

#include "http/message.hpp"
#include "http/server.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::auth {

// A body to be spooled is read only from a signed-in session or for a signed upload address;
// anyone else gets 401 before a byte of it is read.
std::optional<http::Response> admit_spooled_body(App& app, const http::Request& req);

// Sets the server's trusted proxies, spool limits and body admission from the app's settings.
void apply_request_guards(App& app, http::ServerOptions& options);

}  // namespace vanoku::auth
