// The scripts the host puts into its own pages before the page's scripts run: the bridge,
// drag regions, printing, external links and notifications.
#pragma once

#include <string>
#include <string_view>

namespace vanoku::config {

// The joined scripts with a placeholder for the bridge's token.
std::string_view page_scripts_template();

// The scripts for this run, carrying the bridge token.
inline std::string page_scripts(std::string_view token) {
  std::string text(page_scripts_template());
  constexpr std::string_view placeholder = "__VANOKU_BRIDGE_TOKEN__";
  if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), token);
  return text;
}

}  // namespace vanoku::config
