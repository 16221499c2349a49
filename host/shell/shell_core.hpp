// What every platform's shell does the same way, kept out of the platform backends: the window-state
// policy, answering the page's requests for its own files, dispatching the page's bridge calls, and what
// closing a window, loading its first page or a second launch mean. A backend (shell/gtk today) owns one
// ShellCore, reports its windows' events to it and implements only the primitives of shell/shell.hpp.
#pragma once

#include "app/window_state.hpp"
#include "config/asset_server.hpp"
#include "services/bridge.hpp"
#include "shell/shell.hpp"

#include <vanoku/asset_index.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vanoku::shell {

struct Directories {
  std::string config;   // window state
  std::string data;     // the web view's storage
  std::string cache;    // the web view's cache
  std::string runtime;  // single-instance socket, tray icon
  // The platform's places for them (each backend defines it).
  static Directories from_environment();
};

// What the start-up thread builds: configuration, capability set and asset table.
struct Context {
  const assets::Table* assets = nullptr;
  std::string page_scripts;
};

struct ShellOptions {
  Directories dirs;
  bool automation = false;  // started by a WebDriver service
  std::vector<std::string> arguments;
  std::string working_directory;
  int instance_socket = -1;  // bound by hand_over_to_running_instance
  // Runs in the first instance when the program is launched again.
  std::function<void(Shell&, const std::vector<std::string>& arguments, const std::string& cwd)> on_second_launch;
  std::function<void(Shell&, std::string_view item)> on_tray_menu;
  std::function<void(Shell&, bool left_button, bool released)> on_tray_click;
  // The set-up step: runs once before the event loop; an error ends the run.
  std::function<std::optional<std::string>(Shell&)> setup;
  // Runs once, when the main window's first page has loaded (addresses the program was started with
  // are handed to it then).
  std::function<void(Shell&, Window& main)> on_main_loaded;
};

// What a window shows right now, as the window-state rules read it.
app::ObservedWindow observe(const Window& window);

// The path of an address on the page origin (app://localhost/...), percent-encoded as it came;
// nullopt for any other host.
std::optional<std::string> page_path(std::string_view uri);

class ShellCore {
 public:
  ShellCore(Shell& shell, ShellOptions options, const services::Bridge& bridge);

  Shell& shell() { return shell_; }
  const ShellOptions& options() const { return options_; }
  const Context* context() const { return context_; }
  void set_context(const Context* context) { context_ = context; }

  // Window state: read once at start, kept per window label from what the windows show, written at exit.
  void load_window_states();
  void save_window_states();
  void track(const Window& window);
  // How to place a new window with a saved state on the monitors there are (physical pixels); the saved
  // state stays the window's state until it shows something else. nullopt when nothing was saved.
  std::optional<app::RestorePlan> restore_plan(const std::string& label, const std::vector<app::Rect>& monitors);

  // The platform's window events.
  // Moved, resized, maximised, minimised: the state is tracked, and the page hears "resized" with the
  // inner size and whether the window is maximised, once per change of either.
  void window_changed(Window& window);
  // Closing a window hides it; the page hears "close-requested" and the program keeps running in the
  // tray until Quit.
  void close_requested(Window& window);
  // A page finished loading; the main window's first page runs on_main_loaded once.
  void page_loaded(Window& window);
  // The window is going away.
  void window_destroyed(const Window& window);

  // A bridge call the page posted (its JSON text) from the page at page_uri; `answer` gets the reply's
  // JSON text once, on the main thread.
  void page_message(Window& window, std::string_view page_uri, std::string_view message,
                    std::function<void(std::string)> answer) const;
  // The file for a request on the page's private scheme, with the fallbacks to index.html; nullopt for
  // another host or when the build has no index.html.
  std::optional<config::ServedAsset> page_request(std::string_view uri, const config::DebugLog& log) const;

  // The system's events.
  void second_launch(const std::vector<std::string>& arguments, const std::string& cwd);
  void tray_menu(std::string_view item);
  void tray_click(bool left_button, bool released);
  // The set-up step, once before the event loop; an error ends the run.
  std::optional<std::string> set_up();

 private:
  std::string state_file() const { return options_.dirs.config + "/.window-state.json"; }

  Shell& shell_;
  ShellOptions options_;
  const services::Bridge& bridge_;
  const Context* context_ = nullptr;
  std::mutex states_mutex_;
  app::WindowStates states_;
  std::map<std::string, std::tuple<int, int, bool>, std::less<>> reported_;  // what each page last heard
  bool main_loaded_ = false;
};

}  // namespace vanoku::shell
