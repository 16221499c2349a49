// The platform layer: what the rest of the host needs from windows, the tray and the system.
// The GTK/WebKitGTK implementation lives in shell/gtk; another platform adds its own.
#pragma once

#include <boost/json/value.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::shell {

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void close() = 0;
  virtual void set_fullscreen(bool on) = 0;
  // Starts moving the window with the pointer; false when no primary button is held.
  virtual bool start_drag() = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void print() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  // Whether the system draws the window's title bar and borders (the program draws its own).
  virtual bool is_decorated() const = 0;
  virtual Size inner_size() const = 0;       // physical pixels
  virtual Position outer_position() const = 0;  // physical pixels
  virtual double scale_factor() const = 0;

  // Delivers a host event to the window's page.
  virtual void emit(std::string_view event, const boost::json::value& payload) = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What a dialog answers: the chosen paths (empty when cancelled) or the button pressed.
using PathsAnswer = std::function<void(std::vector<std::string> paths)>;
using ButtonAnswer = std::function<void(bool ok)>;

class Shell {
 public:
  virtual ~Shell() = default;
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  // Ends the event loop; the process exits with the code after the exit path has run.
  virtual void exit(int code) = 0;
  // Ends the event loop and starts the program again.
  virtual void restart() = 0;
  // Hands an address to the system's default program; false when that fails.
  virtual bool open_uri(const std::string& uri) = 0;
  // Shows a system notification; false when no notification service answers.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
  // Answers on the main thread whether a notification server answers on the session bus (there
  // is no per-program permission on this platform: notifications are permitted when they can be shown).
  virtual void check_notifications(std::function<void(bool available)> answer) = 0;
  // Native dialogs, modal to the window; each answers once on the main thread.
  virtual void save_dialog(Window& parent, const std::string& proposed_path, const std::vector<FileFilter>& filters,
                           PathsAnswer answer) = 0;
  virtual void open_dialog(Window& parent, bool multiple, bool directory, const std::vector<FileFilter>& filters,
                           PathsAnswer answer) = 0;
  // kind: "info", "warning" or "error"; with_cancel adds a second button (ask and confirm).
  virtual void message_dialog(Window& parent, const std::string& title, const std::string& message,
                              const std::string& kind, bool with_cancel, ButtonAnswer answer) = 0;
  // Runs a task on the main thread (from any thread); GTK and page replies are touched only there.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Opens a further window, centred, on an in-app path of the page's origin; false when a window
  // with that label is open already.
  virtual bool open_window(const std::string& label, const std::string& path) = 0;
};

}  // namespace vanoku::shell
