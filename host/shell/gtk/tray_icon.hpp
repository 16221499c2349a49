// The tray icon: a StatusNotifierItem where a watcher runs, else a classic status icon.
#pragma once

#include <functional>
#include <string>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;

namespace vanoku::shell {

class TrayIcon {
 public:
  using MenuHandler = std::function<void(std::string_view item)>;
  using ClickHandler = std::function<void(bool left_button, bool released)>;

  // Throws std::runtime_error when the menu or icon cannot be made.
  TrayIcon(GdkPixbuf* icon, const std::string& runtime_dir, MenuHandler on_menu, ClickHandler on_click);
  ~TrayIcon();

  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  MenuHandler on_menu_;
  ClickHandler on_click_;
  GtkWidget* menu_ = nullptr;
  void* indicator_ = nullptr;    // AppIndicator*
  void* status_icon_ = nullptr;  // GtkStatusIcon*
};

}  // namespace vanoku::shell
