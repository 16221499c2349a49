// The GTK3 + WebKitGTK desktop shell: windows with web views on the private scheme, the
// tray, single-instance hand-over, window-state persistence and automation.
#pragma once

#include "app/window_state.hpp"
#include "services/bridge.hpp"
#include "shell/shell.hpp"

#include <vanoku/asset_index.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace vanoku::shell {

struct Directories {
  std::string config;   // window state
  std::string data;     // the web view's storage
  std::string cache;    // the web view's cache
  std::string runtime;  // single-instance socket, tray icon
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

class GtkShell;

// The GTK window behind a shell window of this platform.
::GtkWindow* gtk_window_of(Window& window);

// Hands the arguments to a running instance and returns true when one took them (this
// launch then ends without a window); otherwise binds the instance socket into the options.
bool hand_over_to_running_instance(ShellOptions& options);

class GtkShell final : public Shell {
 public:
  GtkShell(ShellOptions options, const services::Bridge& bridge);
  ~GtkShell() override;

  // Runs the application: windows, tray, event loop. Returns the exit code; throws
  // std::runtime_error when the shell cannot run (the caller ends with code 101).
  int run(const Context& context);

  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  void exit(int code) override;
  void restart() override;
  bool open_uri(const std::string& uri) override;
  bool notify(const std::string& title, const std::string& body) override;
  void check_notifications(std::function<void(bool available)> answer) override;
  void post_to_main(std::function<void()> task) override;
  bool open_window(const std::string& label, const std::string& path) override;
  void save_dialog(Window& parent, const std::string& proposed_path, const std::vector<FileFilter>& filters,
                   PathsAnswer answer) override;
  void open_dialog(Window& parent, bool multiple, bool directory, const std::vector<FileFilter>& filters,
                   PathsAnswer answer) override;
  void message_dialog(Window& parent, const std::string& title, const std::string& message, const std::string& kind,
                      bool with_cancel, ButtonAnswer answer) override;

  // Creates the tray icon with its menu (part of the set-up step).
  void create_tray();

  // After run: whether the page asked for a restart, and starting the program again.
  bool restart_requested() const;
  [[noreturn]] static void exec_again();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vanoku::shell
