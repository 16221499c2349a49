/*
 * Filters launch arguments down to those that start with the vanoku scheme prefix, keeping order
 * and duplicates.
 */
#include "app/deep_links.hpp"

namespace vanoku::app {

bool is_deep_link(std::string_view argument) { return argument.starts_with("vanoku://"); }

std::vector<std::string> deep_links(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const auto& a : arguments)
    if (is_deep_link(a)) links.push_back(a);
  return links;
}

}  // namespace vanoku::app
