// Addresses of the vanoku scheme handed over by a second launch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vanoku::app {

// True for an argument that begins with exactly "vanoku://".
bool is_deep_link(std::string_view argument);

// The arguments that are deep links, in order.
std::vector<std::string> deep_links(const std::vector<std::string>& arguments);

}  // namespace vanoku::app
