/*
 * Decides whether a page may call a native operation. One fixed capability names the granted
 * window labels, the page origin and the operation names, and refusal checks a call against it.
 * The checks run in a fixed order: window label, then page address, then operation name. The first
 * check that fails supplies the reason text, and a nullopt result grants the call.
 */
#include "config/capabilities.hpp"

#include "config/app_config.hpp"

namespace vanoku::config {

const Capability& app_capability() {
  // Built once on first use and kept for the program's life, so the returned reference stays
  // valid. A name missing from this list is refused even when a service registers a handler for
  // it.
  static const Capability capability{
      {"main", "window-*"},
      std::string(page_origin),
      {
          "app.name", "app.version", "app.identifier",
          "window.label", "window.show", "window.hide", "window.close", "window.destroy", "window.minimize", "window.maximize",
          "window.unmaximize", "window.toggle_maximize", "window.start_drag", "window.set_fullscreen",
          "window.set_zoom", "window.print", "window.is_visible", "window.is_focused", "window.is_maximized",
          "window.is_minimized", "window.is_fullscreen", "window.inner_size", "window.outer_position",
          "window.scale_factor", "webview.create_window",
          "http.prepare", "http.write_body", "http.send", "http.read_body", "http.cancel", "http.cancel_body",
          "dialog.message", "dialog.ask", "dialog.confirm", "dialog.open", "dialog.save",
          "fs.write_file",
          "opener.open_url",
          "window_state.filename",
          "notification.permission_state", "notification.request_permission", "notification.send",
          "deep_link.get_current",
          "process.exit", "process.restart",
          "updater.check", "updater.download", "updater.install", "updater.download_and_install",
      },
  };
  return capability;
}

bool window_matches(const Capability& capability, std::string_view label) {
  for (const auto& pattern : capability.windows) {
    // A pattern ending in '*' matches by prefix: window-* accepts window-2 and window- but not
    // main, and a lone * would accept any label.
    if (!pattern.empty() && pattern.back() == '*') {
      if (label.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))) return true;
    } else if (label == pattern) {
      return true;
    }
  }
  return false;
}

bool page_is_local(const Capability& capability, std::string_view page_uri) {
  if (!page_uri.starts_with(capability.local_origin)) return false;
  auto rest = page_uri.substr(capability.local_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> refusal(const Capability& capability, std::string_view label, std::string_view page_uri,
                                   std::string_view command) {
  const std::string name(command);
  if (!window_matches(capability, label)) return name + " not allowed in window " + std::string(label);
  if (!page_is_local(capability, page_uri)) return name + " not allowed for remote content";
  if (!capability.commands.contains(command)) return name + " not allowed";
  return std::nullopt;
}

}  // namespace vanoku::config
