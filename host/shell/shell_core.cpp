/*
 * Carries the platform-independent side of the shell. It turns a window's current look into an
 * observation for the window-state rules and keeps the saved states per label under a mutex. It
 * tells each page about a size change only when the change differs from what that page last heard,
 * and it maps page-scheme addresses to asset paths. System events and bridge calls are forwarded
 * to the option callbacks and to the bridge. A backend reports events here, and this code reaches
 * the platform only through Shell and Window.
 */
#include "shell/shell_core.hpp"

#include "config/app_config.hpp"

#include <algorithm>

namespace vanoku::shell {

// The rectangle keeps the signed size, while the unsigned size fields clamp a negative width or
// height to 0.
app::ObservedWindow observe(const Window& w) {
  const auto size = w.inner_size();
  const auto pos = w.outer_position();
  return {{pos.x, pos.y, size.width, size.height},
          static_cast<std::uint32_t>(std::max(0, size.width)),
          static_cast<std::uint32_t>(std::max(0, size.height)),
          w.is_maximized(),
          w.is_minimized(),
          w.is_fullscreen(),
          w.is_visible(),
          w.is_decorated()};
}

// Trace: "<scheme>://localhost/settings?x=1" gives "/settings". "<scheme>://localhost" and
// "<scheme>://localhost?x" give an empty path. "<scheme>://localhost.evil/" gives nullopt, because
// the authority must equal "localhost" exactly.
std::optional<std::string> page_path(std::string_view uri) {
  const std::string prefix = std::string(config::asset_scheme) + "://";
  if (!uri.starts_with(prefix)) return std::nullopt;
  uri.remove_prefix(prefix.size());
  const auto authority_end = uri.find_first_of("/?#");
  const auto authority = uri.substr(0, authority_end);
  if (authority != "localhost") return std::nullopt;
  if (authority_end == std::string_view::npos || uri[authority_end] != '/') return std::string();
  auto path = uri.substr(authority_end);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

ShellCore::ShellCore(Shell& shell, ShellOptions options, const services::Bridge& bridge)
    : shell_(shell), options_(std::move(options)), bridge_(bridge) {}

// The file is read outside the lock. When nothing could be loaded, the states already held stay as
// they are.
void ShellCore::load_window_states() {
  auto saved = app::load_window_states(state_file());
  std::lock_guard lock(states_mutex_);
  if (saved) states_ = std::move(*saved);
}

void ShellCore::save_window_states() {
  // Hidden windows are not tracked again here, so they keep the state last recorded for them.
  for (auto* w : shell_.windows())
    if (w->is_visible()) track(*w);
  std::lock_guard lock(states_mutex_);
  app::save_window_states(state_file(), states_);
}

void ShellCore::track(const Window& w) {
  std::lock_guard lock(states_mutex_);
  // A label seen for the first time gets a default state, which app::track then updates.
  auto& s = states_[w.label()];
  s = app::track(s, observe(w));
}

std::optional<app::RestorePlan> ShellCore::restore_plan(const std::string& label, const std::vector<app::Rect>& monitors) {
  std::lock_guard lock(states_mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  // A window saved while hidden still opens visible: otherwise the program would start with no window
  // until the tray is used.
  return app::restore_plan(it->second, monitors);
}

void ShellCore::window_changed(Window& w) {
  track(w);
  if (!w.is_visible()) return;
  const auto size = w.inner_size();
  const std::tuple<int, int, bool> now{size.width, size.height, w.is_maximized()};
  // try_emplace makes the first report for a label always go out. Later reports go out only when
  // the width, the height or the maximised flag changed, so a move alone stays silent.
  auto [it, first] = reported_.try_emplace(w.label(), now);
  if (!first && it->second == now) return;
  it->second = now;
  w.emit("resized", boost::json::object{{"width", size.width}, {"height", size.height}, {"maximized", std::get<2>(now)}});
}

void ShellCore::close_requested(Window& w) {
  // The window is tracked while still shown and again after hiding, so the state sees both.
  track(w);
  w.hide();
  track(w);
  w.emit("close-requested", nullptr);
}

void ShellCore::page_loaded(Window& w) {
  // main_loaded_ is set even when no on_main_loaded callback exists, so later loads and reloads
  // never run it.
  if (main_loaded_ || w.label() != config::main_window) return;
  main_loaded_ = true;
  if (options_.on_main_loaded) options_.on_main_loaded(shell_, w);
}

void ShellCore::window_destroyed(const Window& w) {
  track(w);
  // Dropping the entry makes a later window with the same label send its first "resized" again.
  if (auto it = reported_.find(w.label()); it != reported_.end()) reported_.erase(it);
}

void ShellCore::page_message(Window& w, std::string_view page_uri, std::string_view message,
                             std::function<void(std::string)> answer) const {
  bridge_.handle(message, shell_, w, page_uri,
                 [answer = std::move(answer)](services::Outcome outcome) { answer(outcome.to_json()); });
}

std::optional<config::ServedAsset> ShellCore::page_request(std::string_view uri, const config::DebugLog& log) const {
  auto path = page_path(uri);
  // Without a context or an asset table nothing is served, the same result as for a foreign host.
  if (!path || !context_ || !context_->assets) return std::nullopt;
  return config::serve_asset(*context_->assets, *path, log);
}

void ShellCore::second_launch(const std::vector<std::string>& arguments, const std::string& cwd) {
  if (options_.on_second_launch) options_.on_second_launch(shell_, arguments, cwd);
}

void ShellCore::tray_menu(std::string_view item) {
  if (options_.on_tray_menu) options_.on_tray_menu(shell_, item);
}

void ShellCore::tray_click(bool left_button, bool released) {
  if (options_.on_tray_click) options_.on_tray_click(shell_, left_button, released);
}

// A missing setup callback counts as success, that is, no error.
std::optional<std::string> ShellCore::set_up() { return options_.setup ? options_.setup(shell_) : std::nullopt; }

}  // namespace vanoku::shell
