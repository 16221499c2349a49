/*
 * Renders wall-clock instants as UTC ISO 8601 text with milliseconds. Both public functions pass
 * their instant to one shared formatter.
 */
#include "core/clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vanoku::core {
namespace {
std::string format(std::chrono::system_clock::time_point t) {
  // The instant is cut to whole milliseconds since the epoch: 1500 gives second 1 and the fraction
  // .500.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}
}  // namespace

std::string now_text() { return format(std::chrono::system_clock::now()); }
std::string text_after_seconds(long long seconds) {
  return format(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}
}  // namespace vanoku::core
