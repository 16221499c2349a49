/*
 * Maps tray menu identifiers and tray clicks to showing, hiding or exiting through the shell. A
 * main window that does not exist is silently ignored.
 */
#include "app/tray.hpp"

#include "config/app_config.hpp"

namespace vanoku::app {

void show_main_window(shell::Shell& shell) {
  if (auto* w = shell.window(config::main_window)) {
    w->show();
    w->focus();
  }
}

void on_tray_menu(shell::Shell& shell, std::string_view id) {
  if (id == "show") {
    show_main_window(shell);
  } else if (id == "hide") {
    if (auto* w = shell.window(config::main_window)) w->hide();
  } else if (id == "quit") {
    // Quitting from the tray exits with code 0.
    shell.exit(0);
  }
}

void on_tray_click(shell::Shell& shell, const TrayClick& click) {
  // A press alone does nothing, so one left click shows the window once, on release.
  if (click.button == MouseButton::left && click.state == ButtonState::released) show_main_window(shell);
}

}  // namespace vanoku::app
