// The tray icon's menu and click handlers.
#pragma once

#include "shell/shell.hpp"

#include <array>
#include <string_view>

namespace vanoku::app {

struct TrayItem {
  std::string_view id;     // empty for a separator
  std::string_view label;
};

inline constexpr std::array<TrayItem, 4> tray_menu{{
    {"show", "Show Vanoku"},
    {"hide", "Hide"},
    {"", ""},
    {"quit", "Quit"},
}};

inline constexpr std::string_view tray_tooltip = "Vanoku";

enum class MouseButton { left, middle, right };
enum class ButtonState { pressed, released };

struct TrayClick {
  MouseButton button;
  ButtonState state;
};

// Runs the menu item with the given identifier; unknown identifiers do nothing.
void on_tray_menu(shell::Shell& shell, std::string_view id);

// A left click, on release, shows and focuses the main window; other clicks do nothing.
void on_tray_click(shell::Shell& shell, const TrayClick& click);

// Shows and focuses the main window when it exists.
void show_main_window(shell::Shell& shell);

}  // namespace vanoku::app
