// The capability set: which windows and pages may call which native operations.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::config {

struct Capability {
  std::vector<std::string> windows;  // labels; a trailing '*' matches any rest
  std::string local_origin;          // only pages of this origin may call
  std::set<std::string, std::less<>> commands;
};

// The program's one capability: local content in the windows main and window-*.
const Capability& app_capability();

bool window_matches(const Capability& capability, std::string_view label);
bool page_is_local(const Capability& capability, std::string_view page_uri);

// Why a call is refused (naming the operation), or nullopt when it is granted.
std::optional<std::string> refusal(const Capability& capability, std::string_view label, std::string_view page_uri,
                                   std::string_view command);

}  // namespace vanoku::config
