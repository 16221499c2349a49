#pragma once
// The file endpoints, registered by register_files_routes (files/endpoints.cpp).
namespace vanoku {
struct App;
}

namespace vanoku::files {
void register_upload_routes(App& app);     // files/uploads.cpp
void register_reference_routes(App& app);  // files/references.cpp
}  // namespace vanoku::files
