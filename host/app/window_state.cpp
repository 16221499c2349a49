/*
 * Converts remembered per-window geometry and flags between a JSON file and WindowState values,
 * and derives new state from observed windows. parse_window_states accepts only an object whose
 * every member is a complete state, and serialise_window_states writes that same shape back. track
 * folds an observation into the previous state, and restore_plan picks what of a saved state to
 * apply for the current monitors. Loading and saving go through the small-file helpers, so a
 * missing file reads as nullopt and a write replaces the file whole.
 */
#include "app/window_state.hpp"

#include "app/files.hpp"

#include <boost/json.hpp>

#include <limits>

namespace vanoku::app {
namespace json = boost::json;

namespace {

// Narrows a JSON number to T only when it fits. Boost.JSON stores integers as int64 when they fit
// and as uint64 otherwise, so both kinds are checked. For example, -1 or 5000000000 for a uint32
// field fails, and a double such as 800.0 always fails.
template <typename T>
std::optional<T> integer(const json::value& v) {
  if (v.is_int64()) {
    auto i = v.get_int64();
    if (i >= std::numeric_limits<T>::min() && i <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(i);
  } else if (v.is_uint64()) {
    auto u = v.get_uint64();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  }
  return std::nullopt;
}

std::optional<WindowState> parse_state(const json::value& v) {
  const auto* o = v.if_object();
  // Requiring exactly ten members, all ten of which are read below, means any extra or missing key
  // rejects the state.
  if (!o || o->size() != 10) return std::nullopt;
  WindowState s;
  auto get_int = [&](const char* key, auto& out) {
    const auto* m = o->if_contains(key);
    if (!m) return false;
    // The type of the target field sets the accepted range: uint32 for width and height, int32 for
    // the positions.
    auto r = integer<std::remove_reference_t<decltype(out)>>(*m);
    if (r) out = *r;
    return r.has_value();
  };
  auto get_bool = [&](const char* key, bool& out) {
    const auto* m = o->if_contains(key);
    if (!m || !m->is_bool()) return false;
    out = m->get_bool();
    return true;
  };
  if (get_int("width", s.width) && get_int("height", s.height) && get_int("x", s.x) && get_int("y", s.y) &&
      get_int("prev_x", s.prev_x) && get_int("prev_y", s.prev_y) && get_bool("maximized", s.maximized) &&
      get_bool("visible", s.visible) && get_bool("decorated", s.decorated) && get_bool("fullscreen", s.fullscreen))
    return s;
  return std::nullopt;
}

// Overlap uses strict comparisons, so rectangles that only share an edge, or that have zero width
// or height, do not intersect.
bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::optional<WindowStates> parse_window_states(std::string_view text) {
  json::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  WindowStates states;
  for (const auto& [label, value] : v.get_object()) {
    auto s = parse_state(value);
    // One malformed window rejects the whole file rather than just dropping that entry.
    if (!s) return std::nullopt;
    states.emplace(std::string(label), *s);
  }
  return states;
}

std::string serialise_window_states(const WindowStates& states) {
  if (states.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [label, s] : states) {
    if (!first) out += ",\n";
    first = false;
    auto b = [](bool v) { return v ? "true" : "false"; };
    // Labels go through json::serialize, so quotes and control characters in them are escaped. The
    // map keeps labels sorted, and the fields are written by hand in a fixed order.
    out += "  " + json::serialize(json::value(label)) + ": {\n";
    out += "    \"width\": " + std::to_string(s.width) + ",\n";
    out += "    \"height\": " + std::to_string(s.height) + ",\n";
    out += "    \"x\": " + std::to_string(s.x) + ",\n";
    out += "    \"y\": " + std::to_string(s.y) + ",\n";
    out += "    \"prev_x\": " + std::to_string(s.prev_x) + ",\n";
    out += "    \"prev_y\": " + std::to_string(s.prev_y) + ",\n";
    out += std::string("    \"maximized\": ") + b(s.maximized) + ",\n";
    out += std::string("    \"visible\": ") + b(s.visible) + ",\n";
    out += std::string("    \"decorated\": ") + b(s.decorated) + ",\n";
    out += std::string("    \"fullscreen\": ") + b(s.fullscreen) + "\n";
    out += "  }";
  }
  return out + "\n}";
}

WindowState track(const WindowState& previous, const ObservedWindow& now) {
  WindowState s = previous;
  s.maximized = now.maximized;
  s.fullscreen = now.fullscreen;
  s.visible = now.visible;
  s.decorated = now.decorated;
  // While the window is maximised or minimised, the saved size and position stay those of the last
  // normal observation.
  if (!now.maximized && !now.minimized) {
    if (now.inner_width > 0 && now.inner_height > 0) {
      s.width = now.inner_width;
      s.height = now.inner_height;
    }
    if (now.outer.width > 0 && now.outer.height > 0) {
      // The old position moves to prev_x and prev_y before the new one is stored, so they hold the
      // position from the previous normal observation.
      s.prev_x = s.x;
      s.prev_y = s.y;
      s.x = static_cast<std::int32_t>(now.outer.x);
      s.y = static_cast<std::int32_t>(now.outer.y);
    }
  }
  return s;
}

RestorePlan restore_plan(const WindowState& saved, const std::vector<Rect>& monitors) {
  RestorePlan plan{saved.width, saved.height, std::nullopt, saved.maximized, saved.fullscreen, saved.decorated,
                   saved.visible};
  // Pairs the inner size with the outer position. For example, a saved 800x600 window at
  // (2000,100) against one monitor {0,0,1920,1080} fails because 2000 < 1920 is false, so only the
  // size is restored.
  const Rect rect{saved.x, saved.y, saved.width, saved.height};
  for (const auto& m : monitors)
    if (intersects(rect, m)) {
      plan.position = std::make_pair(saved.x, saved.y);
      break;
    }
  return plan;
}

std::optional<WindowStates> load_window_states(const std::string& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  // A file that exists but does not parse also gives nullopt.
  return parse_window_states(*text);
}

bool save_window_states(const std::string& path, const WindowStates& states) {
  return write_file_atomically(path, serialise_window_states(states));
}

}  // namespace vanoku::app
