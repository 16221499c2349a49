/*
 * Tests window-state persistence: a map from window label to a ten-member state is serialised as
 * JSON, parsed back, and saved to and loaded from a file. It also tests the restore plan, which
 * keeps the size but drops a saved position that lies on no connected monitor. It covers tracking
 * too, which folds an observed window into the stored state. Parsing and loading yield no state at
 * all for any malformed input; a partial map is never returned.
 */
#include "app/window_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {
using namespace vanoku::app;

// The members go in serialised order: width, height, x, y, prev_x, prev_y, maximized, visible,
// decorated, fullscreen. Negative coordinates check that signed values survive.
const WindowState sample{1280, 720, 100, -40, 90, -50, false, true, false, false};

TEST(WindowStateFile, SerialisesTenMembersWithTwoSpaceIndent) {
  // The text must match byte for byte: two-space indent, members in declaration order, and no
  // trailing newline.
  const auto text = serialise_window_states({{"main", sample}});
  EXPECT_EQ(text,
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 720,\n"
            "    \"x\": 100,\n"
            "    \"y\": -40,\n"
            "    \"prev_x\": 90,\n"
            "    \"prev_y\": -50,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

TEST(WindowStateFile, RoundTripsEveryWindow) {
  // The second window flips every flag of the sample and uses a far negative x, so both bool
  // values and a left-hand monitor position round-trip.
  WindowStates states{{"main", sample}, {"window-2", {800, 600, -1920, 0, 0, 0, true, false, true, true}}};
  EXPECT_EQ(parse_window_states(serialise_window_states(states)), states);
}

TEST(WindowStateFile, MalformedContentsAreNoState) {
  // Each string is refused whole. The cases are: empty or unfinished JSON, an array at the top, a
  // window that is not an object, a missing member, a string for a number, a negative width, and a
  // misspelt member name.
  const char* cases[] = {
      "",
      "{",
      "[]",
      "{\"main\": []}",
      // a member missing
      R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": false}})",
      // a member of the wrong type
      R"({"main": {"width": "1", "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": false, "fullscreen": false}})",
      // a negative size
      R"({"main": {"width": -5, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": false, "fullscreen": false}})",
      // an unknown member in place of a known one
      R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": false, "full_screen": false}})",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_window_states(c)) << c;
}

// The one monitor spans 0..1920 by 0..1080. With the sample's 1280 width, x = -1000 reaches 280,
// so the window overlaps the monitor and keeps its position. x = 2500 starts past 1920, so its
// position is dropped. The size is kept in every case.
TEST(WindowStateRestore, PositionOnlyOnAConnectedMonitor) {
  const std::vector<Rect> monitors{{0, 0, 1920, 1080}};
  struct {
    std::int32_t x, y;
    bool applied;
  } cases[] = {
      {100, 100, true},     // on the monitor
      {-1000, 100, true},   // partly on it
      {2500, 100, false},   // a monitor to the right that is gone
      {100, -2000, false},  // above every monitor
  };
  for (const auto& c : cases) {
    WindowState s = sample;
    s.x = c.x;
    s.y = c.y;
    auto plan = restore_plan(s, monitors);
    EXPECT_EQ(plan.width, s.width);
    EXPECT_EQ(plan.height, s.height);
    EXPECT_EQ(plan.position.has_value(), c.applied) << c.x << "," << c.y;
    if (c.applied) EXPECT_EQ(*plan.position, std::make_pair(c.x, c.y));
  }
  // With no monitors at all, no position can be applied.
  EXPECT_FALSE(restore_plan(sample, {}).position);
}

// Size and position follow the observation only when the window is neither maximised nor minimised
// and has a non-zero size. Otherwise the sample's stored width and x remain, e.g. 1280 and 100
// while maximised. The maximized and visible flags always follow the observation.
TEST(WindowStateTracking, SizeAndPositionOnlyWhileNormalAndNonZero) {
  struct {
    ObservedWindow now;
    std::uint32_t width;
    std::int32_t x;
  } cases[] = {
      {{{10, 20, 900, 700}, 900, 700, false, false, false, true, false}, 900, 10},
      {{{0, 0, 1920, 1080}, 1920, 1080, true, false, false, true, false}, sample.width, sample.x},  // maximised
      {{{0, 0, 0, 0}, 0, 0, false, true, false, true, false}, sample.width, sample.x},              // minimised
      {{{10, 20, 0, 0}, 0, 0, false, false, false, false, false}, sample.width, sample.x},          // zero size
  };
  for (const auto& c : cases) {
    auto s = track(sample, c.now);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.maximized, c.now.maximized);
    EXPECT_EQ(s.visible, c.now.visible);
  }
}

TEST(WindowStateFile, SavesAtomicallyAndLoadsBack) {
  // The directory name varies with the run's random seed. It is removed before use and again at
  // the end.
  auto dir = std::filesystem::temp_directory_path() / ("vanoku-ws-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(dir);
  // The file sits two levels below a directory that was just removed, so saving must create the
  // missing directories.
  const auto path = (dir / "com.vanoku.app" / ".window-state.json").string();
  EXPECT_FALSE(load_window_states(path));  // missing file: no state
  ASSERT_TRUE(save_window_states(path, {{"main", sample}}));
  EXPECT_EQ(load_window_states(path), (WindowStates{{"main", sample}}));
  // A second save of a default state must fully replace the first.
  ASSERT_TRUE(save_window_states(path, {{"main", WindowState{}}}));
  EXPECT_EQ(load_window_states(path), (WindowStates{{"main", WindowState{}}}));
  // After two saves the directory holds exactly one entry: the state file itself, with no
  // temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "com.vanoku.app"), {}), 1);  // no temporary left
  // Writing a truncated object straight to the file must make loading yield no state, not a
  // partial map.
  std::ofstream(path) << "{\"main\": ";
  EXPECT_FALSE(load_window_states(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
