// The behaviour every platform's shell shares, driven through the fake shell: what the platform
// backends report, and what the windows and the page see of it.
#include "fake_shell.hpp"
#include "services/bridge.hpp"
#include "services/commands.hpp"
#include "shell/shell_core.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace vanoku::assets {
// The asset table handed to the shell context, so page requests have files to serve.
extern const Table test_assets;
}

namespace {
using namespace vanoku;

// Per-test fixture: a fresh config directory, a bridge whose token is "secret", and a fake shell.
// Each call to core() builds a new ShellCore over the same shell, bridge and directory, which lets
// a test act out a second start.
struct Harness {
  // Adding the test name keeps each test's saved window state apart, even within one process.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vanoku-core-" + std::to_string(::getpid()) + "-" +
                                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  services::Commands commands;
  services::Bridge bridge{commands, "secret"};
  fakes::FakeShell shell;
  std::vector<std::string> loaded;
  // Given to a core only through set_context, by tests that need page requests.
  shell::Context context{&assets::test_assets, ""};

  shell::ShellOptions options() {
    shell::ShellOptions o;
    o.dirs.config = dir.string();
    // Records which window's load reached the program's handler, so a test can count how often the
    // main-page hook ran.
    o.on_main_loaded = [this](shell::Shell&, shell::Window& w) { loaded.push_back(w.label()); };
    return o;
  }
  shell::ShellCore core() { return shell::ShellCore(shell, options(), bridge); }
  ~Harness() { std::filesystem::remove_all(dir); }
};

TEST(ShellCore, PagePathsComeOnlyFromThePagesOwnHost) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> path;
  };
  // page_path gives a path only for the exact host "localhost" under the app scheme. It drops the
  // query and fragment, leaves percent escapes undecoded, and returns an empty path for a bare
  // host. A longer host or another scheme gives no path.
  for (const auto& c : std::vector<Case>{
           {"app://localhost/index.html", "/index.html"},
           {"app://localhost/o1/p1/meetings?view=list#top", "/o1/p1/meetings"},
           {"app://localhost/a%20b", "/a%20b"},
           {"app://localhost", ""},
           {"app://localhost?x=1", ""},
           {"app://localhost.evil/index.html", std::nullopt},
           {"app://evil/index.html", std::nullopt},
           {"https://localhost/index.html", std::nullopt},
       })
    EXPECT_EQ(shell::page_path(c.uri), c.path) << c.uri;
}

TEST(ShellCore, ServesTheBuildsFilesWithTheFallbacksAndNothingToOtherHosts) {
  Harness h;
  auto core = h.core();
  auto quiet = [](const std::string&) {};
  EXPECT_FALSE(core.page_request("app://localhost/index.html", quiet)) << "nothing is served before the context is there";
  core.set_context(&h.context);
  auto index = core.page_request("app://localhost/index.html", quiet);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type.substr(0, 9), "text/html");
  // A path with no matching file is answered with index.html's bytes, so the page's own routes
  // load the page.
  auto fallback = core.page_request("app://localhost/o1/p1/meetings?x=1", quiet);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->bytes, index->bytes);
  // Even once the context is set, a request for another host gets nothing.
  EXPECT_FALSE(core.page_request("app://elsewhere/index.html", quiet));
}

TEST(ShellCore, ClosingAWindowHidesItRemembersItHiddenAndTellsThePage) {
  Harness h;
  auto core = h.core();
  auto& main = h.shell.add("main");
  // A close request becomes a hide plus a close-requested event with a null payload; the window
  // itself is not closed.
  core.close_requested(main);
  EXPECT_EQ(main.calls, std::vector<std::string>{"hide"});
  ASSERT_EQ(main.events.size(), 1u);
  EXPECT_EQ(main.events[0], (std::pair<std::string, std::string>{"close-requested", "null"}));
  core.save_window_states();
  // States are saved to .window-state.json under the config directory; the entry keeps the hidden
  // flag and the fake window's default width of 1200.
  auto saved = app::load_window_states(h.dir.string() + "/.window-state.json");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->at("main").visible);
  EXPECT_EQ(saved->at("main").width, 1200u);
}

TEST(ShellCore, ThePageHearsResizedOncePerChangeOfSizeOrMaximisedAndNotWhileHidden) {
  Harness h;
  auto core = h.core();
  auto& w = h.shell.add("main");
  core.window_changed(w);
  // Reporting the same size and flag a second time emits nothing.
  core.window_changed(w);
  w.size = {1000, 700};
  core.window_changed(w);
  w.maximized = true;
  core.window_changed(w);
  // While hidden, the size change below emits nothing.
  w.visible = false;
  w.size = {900, 600};
  core.window_changed(w);
  // Three events in total: the starting size, then the new size, then the change to the maximized
  // flag.
  EXPECT_EQ(w.events, (std::vector<std::pair<std::string, std::string>>{
                          {"resized", R"({"width":1200,"height":800,"maximized":false})"},
                          {"resized", R"({"width":1000,"height":700,"maximized":false})"},
                          {"resized", R"({"width":1000,"height":700,"maximized":true})"},
                      }));
}

TEST(ShellCore, SavedStatesComeBackAsThePlanOfTheNextStart) {
  Harness h;
  {
    auto core = h.core();
    auto& w = h.shell.add("main");
    w.size = {1300, 900};
    core.window_changed(w);
    core.save_window_states();
  }
  // A second core over the same directory plays the next start.
  auto next = h.core();
  EXPECT_FALSE(next.restore_plan("main", {{0, 0, 1920, 1080}})) << "read only when asked to";
  next.load_window_states();
  // Against a 1920 by 1080 area, the saved 1300 by 900 comes back unchanged.
  auto plan = next.restore_plan("main", {{0, 0, 1920, 1080}});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->width, 1300u);
  EXPECT_EQ(plan->height, 900u);
  // A label with no saved state gets no plan.
  EXPECT_FALSE(next.restore_plan("settings", {{0, 0, 1920, 1080}}));
}

TEST(ShellCore, OnlyTheMainWindowsFirstPageRunsTheStartedAddresses) {
  Harness h;
  auto core = h.core();
  auto& other = h.shell.add("window-2");
  auto& main = h.shell.add("main");
  // A page load in a window other than main does not reach the handler, and neither does a second
  // load of main.
  core.page_loaded(other);
  core.page_loaded(main);
  core.page_loaded(main);
  EXPECT_EQ(h.loaded, std::vector<std::string>{"main"});
}

TEST(ShellCore, BridgeCallsAreCheckedAndAnsweredAsJsonText) {
  Harness h;
  // The command answers synchronously, so the answers can be checked right after page_message
  // without running the main loop.
  h.commands.add("app.name", [](const services::Call&, services::Reply reply) { reply(services::Outcome::success("Vanoku")); });
  auto core = h.core();
  auto& main = h.shell.add("main");
  std::vector<std::string> answers;
  core.page_message(main, "app://localhost/dashboard", R"({"cmd":"app.name","args":{},"token":"secret"})",
                    [&](std::string a) { answers.push_back(std::move(a)); });
  // The same call with the wrong token still gets an answer, as a JSON object with ok set to
  // false.
  core.page_message(main, "app://localhost/dashboard", R"({"cmd":"app.name","args":{},"token":"guess"})",
                    [&](std::string a) { answers.push_back(std::move(a)); });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], R"({"ok":true,"value":"Vanoku"})");
  EXPECT_NE(answers[1].find(R"("ok":false)"), std::string::npos) << answers[1];
}

TEST(ShellCore, SecondLaunchesAndTheTrayReachTheProgramsHandlers) {
  Harness h;
  std::vector<std::string> heard;
  auto options = h.options();
  // The arguments and the working directory of a second launch reach the handler unchanged.
  options.on_second_launch = [&](shell::Shell&, const std::vector<std::string>& args, const std::string& cwd) {
    heard.push_back("launch " + args.at(0) + " in " + cwd);
  };
  options.on_tray_menu = [&](shell::Shell&, std::string_view item) { heard.push_back("menu " + std::string(item)); };
  // The handler writes left as the left or right button and released as up or down.
  options.on_tray_click = [&](shell::Shell&, bool left, bool released) {
    heard.push_back(std::string("click ") + (left ? "left" : "right") + (released ? " up" : " down"));
  };
  shell::ShellCore core(h.shell, std::move(options), h.bridge);
  core.second_launch({"vanoku://open/x"}, "/home");
  core.tray_menu("quit");
  core.tray_click(true, false);
  EXPECT_EQ(heard, (std::vector<std::string>{"launch vanoku://open/x in /home", "menu quit", "click left down"}));
}

}  // namespace
