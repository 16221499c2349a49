#pragma once
#include <string>

namespace vanoku::core {
// Instants are stored and compared as UTC ISO 8601 text with milliseconds: 2026-03-15T09:30:00.000Z.
std::string now_text();
std::string text_after_seconds(long long seconds);
}  // namespace vanoku::core
