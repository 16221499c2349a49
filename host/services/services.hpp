// The native services, in the order the host registers them.
#pragma once

#include "services/commands.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vanoku::services {

// The address pattern link opening accepts: mailto:, tel:, http:// or https:// followed by
// a word character and more.
bool opener_allows(std::string_view url);

struct NativeSettings {
  std::vector<std::string> launch_links;  // the deep links the program was started with
  std::string service_origin;             // the HTTP client's allowed addresses derive from it
  std::string cookie_file;                // the HTTP client's cookie jar
};

// Services 1 to 9: HTTP client, dialogs, file system, link opening, window state,
// notifications, single instance, deep links, process control.
std::vector<std::unique_ptr<Service>> native_services(NativeSettings settings);

// Services 2 and 3: dialogs, and the file system, which writes only a path just chosen in
// the save dialog.
std::pair<std::unique_ptr<Service>, std::unique_ptr<Service>> dialog_and_file_services();

// The updater, registered during the set-up step.
std::unique_ptr<Service> updater_service();

// Application information and the window and web-view operations every window offers.
std::unique_ptr<Service> application_service();
std::unique_ptr<Service> window_service();

}  // namespace vanoku::services
