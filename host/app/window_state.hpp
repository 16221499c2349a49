// Remembered window size, position and flags, per window label (.window-state.json).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::app {

struct WindowState {
  std::uint32_t width = 0;   // inner size, physical pixels
  std::uint32_t height = 0;
  std::int32_t x = 0;        // outer position, physical pixels
  std::int32_t y = 0;
  std::int32_t prev_x = 0;   // position before maximising
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = false;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// The saved map; nullopt for anything that is not an object of complete, well-typed states.
std::optional<WindowStates> parse_window_states(std::string_view json);

// Pretty-printed with an indent of two spaces, members in their fixed order.
std::string serialise_window_states(const WindowStates& states);

struct Rect {
  std::int64_t x, y, width, height;
};

// What a window observed right now, in physical pixels.
struct ObservedWindow {
  Rect outer;              // outer position and size
  std::uint32_t inner_width, inner_height;
  bool maximized, minimized, fullscreen, visible, decorated;
};

// Updates a window's state from what it shows: the flags always; the size and position
// only while neither maximised nor minimised; a zero width or height never.
WindowState track(const WindowState& previous, const ObservedWindow& now);

struct RestorePlan {
  std::uint32_t width, height;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // only when on a connected monitor
  bool maximized, fullscreen, decorated, visible;
};

// The saved size always; the saved position only when the saved rectangle lies on one of
// the monitors (physical pixels).
RestorePlan restore_plan(const WindowState& saved, const std::vector<Rect>& monitors);

// Reading and writing the file: a missing or unreadable file is no saved state; writing
// creates the directory and replaces the file atomically.
std::optional<WindowStates> load_window_states(const std::string& path);
bool save_window_states(const std::string& path, const WindowStates& states);

}  // namespace vanoku::app
