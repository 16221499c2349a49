/*
 * Tests the tray menu table and the two tray handlers against a fake shell that records each call
 * made on a window, keyed by label, and each exit code. Every case builds a fresh shell, so calls
 * from one case never carry into the next. The window labelled "main" is the only one the handlers
 * may act on; other windows must stay untouched.
 */
#include "app/tray.hpp"
#include "fake_shell.hpp"

#include <gtest/gtest.h>

namespace {
using namespace vanoku;
using Calls = std::vector<std::string>;

TEST(TrayMenu, FourEntriesInOrder) {
  ASSERT_EQ(app::tray_menu.size(), 4u);
  EXPECT_EQ(app::tray_menu[0].id, "show");
  EXPECT_EQ(app::tray_menu[0].label, "Show Vanoku");
  EXPECT_EQ(app::tray_menu[1].id, "hide");
  EXPECT_EQ(app::tray_menu[1].label, "Hide");
  // The third entry is checked only for an empty id; its label is not asserted.
  EXPECT_TRUE(app::tray_menu[2].id.empty());
  EXPECT_EQ(app::tray_menu[3].id, "quit");
  EXPECT_EQ(app::tray_menu[3].label, "Quit");
}

// An unknown id or an empty id must do nothing at all. "quit" exits with code 0 and makes no call
// on any window.
TEST(TrayMenu, ItemsActOnTheMainWindow) {
  struct {
    const char* item;
    Calls main_calls;
    std::vector<int> exits;
  } cases[] = {
      {"show", {"show", "focus"}, {}},
      {"hide", {"hide"}, {}},
      {"quit", {}, {0}},
      {"other", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    fakes::FakeShell shell;
    auto& main = shell.add("main");
    // A second window is added in each case so that an action reaching the wrong window shows up
    // in its call list.
    auto& other = shell.add("window-1");
    app::on_tray_menu(shell, c.item);
    EXPECT_EQ(main.calls, c.main_calls) << c.item;
    EXPECT_TRUE(other.calls.empty()) << c.item;
    EXPECT_EQ(shell.exits, c.exits) << c.item;
  }
}

// With no window labelled "main", neither the menu items nor a left release may fall back to
// another window or exit.
TEST(TrayMenu, WithoutAMainWindowNothingHappens) {
  fakes::FakeShell shell;
  auto& other = shell.add("window-1");
  for (const char* item : {"show", "hide"}) app::on_tray_menu(shell, item);
  app::on_tray_click(shell, {app::MouseButton::left, app::ButtonState::released});
  EXPECT_TRUE(other.calls.empty());
  EXPECT_TRUE(shell.exits.empty());
}

// Only the left button on release gives show followed by focus; a press, or any other button,
// records nothing.
TEST(TrayClick, OnlyALeftReleaseShowsAndFocuses) {
  struct {
    app::MouseButton button;
    app::ButtonState state;
    Calls calls;
  } cases[] = {
      {app::MouseButton::left, app::ButtonState::released, {"show", "focus"}},
      {app::MouseButton::left, app::ButtonState::pressed, {}},
      {app::MouseButton::right, app::ButtonState::released, {}},
      {app::MouseButton::middle, app::ButtonState::released, {}},
  };
  for (const auto& c : cases) {
    fakes::FakeShell shell;
    auto& main = shell.add("main");
    app::on_tray_click(shell, {c.button, c.state});
    EXPECT_EQ(main.calls, c.calls);
  }
}

}  // namespace
