#pragma once
// The file endpoints, registered by register_files_routes (files/endpoints.cpp).
#include "http/message.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::files {
void register_upload_routes(App& app);     // files/uploads.cpp
void register_reference_routes(App& app);  // files/references.cpp
// A PUT to a part or personal-document address whose signature holds now (files/uploads.cpp).
bool is_signed_upload_address(App& app, const http::Request& req);
}  // namespace vanoku::files
