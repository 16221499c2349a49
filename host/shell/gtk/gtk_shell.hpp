// The GTK3 + WebKitGTK desktop shell: windows with web views on the private scheme, the tray,
// single-instance hand-over and automation. What is not a platform call is ShellCore's (shell_core.hpp).
#pragma once

#include "services/bridge.hpp"
#include "shell/shell_core.hpp"

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace vanoku::shell {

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
