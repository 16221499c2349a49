/*
 * Drives the command bridge through a fake shell with the native, application, window and updater
 * services registered. It checks what a call must pass before it runs: the window's label, the
 * page's origin, the frame token and each service's own argument rules. It also checks that
 * granted calls act on the calling window and shell, and that the opener accepts only web, mail
 * and phone addresses. File writes must be tied to the path chosen in the last save dialog,
 * including writes sent in pieces. Asynchronous replies are awaited by pumping the fake shell's
 * main-thread queue.
 */
#include "config/capabilities.hpp"
#include "fake_shell.hpp"
#include "services/bridge.hpp"
#include "services/services.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {
using namespace vanoku;

// The path is keyed by process id, so concurrent test processes do not share a cookie file.
std::string cookie_file() {
  return (std::filesystem::temp_directory_path() / ("vanoku-bridge-" + std::to_string(::getpid())) / ".cookies").string();
}

struct Harness {
  services::Commands commands;
  // Calls must carry this token; a call with any other token, or none, is refused as coming from
  // another frame.
  services::Bridge bridge{commands, "secret"};
  fakes::FakeShell shell;
  Harness() {
    // The first argument lists the start links that deep_link.get_current returns later. The
    // second is the origin that http.prepare is checked against in these cases.
    for (auto& s : services::native_services({{"vanoku://start/here"}, "https://api.vanoku.example", cookie_file()}))
      s->register_commands(commands);
    services::application_service()->register_commands(commands);
    services::window_service()->register_commands(commands);
    services::updater_service()->register_commands(commands);
  }
  services::Outcome call(const std::string& label, const std::string& page, const std::string& message) {
    // Reuses the fake window for a label, so calls in one test see the same window; otherwise a
    // new one is added.
    auto& w = shell.open.contains(label) ? *shell.open[label] : shell.add(label);
    services::Outcome out = services::Outcome::failure("no reply");
    int replies = 0;
    bridge.handle(message, shell, w, page, [&](services::Outcome o) {
      out = std::move(o);
      ++replies;
    });
    // Calls made through this helper must answer synchronously and exactly once. Asynchronous
    // calls go straight to bridge.handle instead.
    EXPECT_EQ(replies, 1);
    return out;
  }
};

const std::string local = "app://localhost/dashboard";

// Grants go by label: window "settings" is refused app.name while "window-7" is granted it. An
// origin that only starts like the page origin is refused. A wrong or missing token is refused as
// "from this frame". A plain http URL to the API host fails the URL check.
TEST(Bridge, ChecksWindowPageAndTokenBeforeRunning) {
  struct {
    const char* label;
    std::string page;
    std::string message;
    bool ok;
    const char* error_part;
  } cases[] = {
      {"main", local, R"({"cmd":"app.version","args":{},"token":"secret"})", true, ""},
      {"window-7", local, R"({"cmd":"app.name","token":"secret"})", true, ""},
      {"settings", local, R"({"cmd":"app.name","token":"secret"})", false, "app.name not allowed in window settings"},
      {"main", "https://evil.example/", R"({"cmd":"app.name","token":"secret"})", false, "app.name not allowed"},
      {"main", "app://localhost.evil/", R"({"cmd":"app.name","token":"secret"})", false, "app.name not allowed"},
      {"main", local, R"({"cmd":"app.name","token":"guess"})", false, "app.name not allowed from this frame"},
      {"main", local, R"({"cmd":"app.name"})", false, "app.name not allowed from this frame"},
      {"main", local, R"({"cmd":"window.set_size","token":"secret"})", false, "window.set_size not allowed"},
      {"main", local, R"({"cmd":"http.send","args":{"rid":99},"token":"secret"})", false, "http.send: unknown request"},
      {"main", local, R"({"cmd":"http.prepare","args":{"url":"http://api.vanoku.example/x"},"token":"secret"})", false, "url not allowed"},
      {"main", local, R"({"cmd":"updater.check","token":"secret"})", false, "updater.check is not available"},
      {"main", local, R"(not json)", false, "malformed call"},
  };
  for (const auto& c : cases) {
    // A fresh harness per case keeps one call's state from reaching the next.
    Harness h;
    auto out = h.call(c.label, c.page, c.message);
    EXPECT_EQ(out.ok, c.ok) << c.message;
    EXPECT_NE(out.error.find(c.error_part), std::string::npos) << out.error;
  }
}

TEST(Bridge, RunsGrantedOperationsOnTheCallingWindow) {
  Harness h;
  EXPECT_EQ(h.call("main", local, R"({"cmd":"app.version","token":"secret"})").value, "26.6.0");
  EXPECT_EQ(h.call("main", local, R"({"cmd":"app.name","token":"secret"})").value, "Vanoku");
  // The hide lands on the window the call came from, not on main.
  h.call("window-2", local, R"({"cmd":"window.hide","token":"secret"})");
  EXPECT_EQ(h.shell.open["window-2"]->calls, std::vector<std::string>{"hide"});
  h.call("main", local, R"({"cmd":"process.exit","args":{"code":0},"token":"secret"})");
  EXPECT_EQ(h.shell.exits, std::vector<int>{0});
  auto links = h.call("main", local, R"({"cmd":"deep_link.get_current","token":"secret"})");
  EXPECT_EQ(boost::json::serialize(links.value), R"(["vanoku://start/here"])");
  // A failure serialises as an object with ok set to false and the error text.
  EXPECT_EQ(services::Outcome::failure("x").to_json(), R"({"ok":false,"error":"x"})");
}

TEST(Opener, AcceptsOnlyWebMailAndPhoneAddresses) {
  struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/help", true}, {"http://example.com", true},  {"mailto:someone@example.com", true},
      {"tel:0400000000", true},           {"file:///etc/passwd", false}, {"/relative/path", false},
      {"example.com", false},             {"javascript:alert(1)", false}, {"https://", false},
      {"mailto:", false},                 {"https:///x", false},
  };
  for (const auto& c : cases) {
    // Each address is checked both directly and through opener.open_url, and only allowed
    // addresses reach the shell's open call.
    EXPECT_EQ(services::opener_allows(c.url), c.allowed) << c.url;
    Harness h;
    auto out = h.call("main", local, std::string(R"({"cmd":"opener.open_url","token":"secret","args":{"url":")") + c.url + "\"}}");
    EXPECT_EQ(out.ok, c.allowed) << c.url;
    EXPECT_EQ(h.shell.opened.size(), c.allowed ? 1u : 0u) << c.url;
  }
}

}  // namespace

namespace {

// Writes are accepted only to the path the last save dialog answered, and only once. The data
// written is expected to read back as "%PDF".
TEST(FileWrite, OnlyThePathJustChosenInTheSaveDialog) {
  Harness h;
  const auto dir = std::filesystem::temp_directory_path() / ("vanoku-save-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto chosen = (dir / "report.pdf").string();
  const auto write = [&](const std::string& path) {
    return h.call("main", local, R"({"cmd":"fs.write_file","token":"secret","args":{"path":)" +
                                     boost::json::serialize(boost::json::value(path)) + R"(,"data":"JVBERg=="}})");
  };
  EXPECT_FALSE(write(chosen).ok);  // nothing chosen yet
  h.shell.save_answer = {chosen};
  EXPECT_EQ(h.call("main", local, R"({"cmd":"dialog.save","token":"secret","args":{"defaultPath":"report.pdf"}})").value, boost::json::value(chosen));
  // A different path in the same directory is refused even after a choice was made.
  EXPECT_FALSE(write((dir / "other.pdf").string()).ok);
  auto out = services::Outcome::failure("no reply");
  h.bridge.handle(R"({"cmd":"fs.write_file","token":"secret","args":{"path":)" + boost::json::serialize(boost::json::value(chosen)) +
                      R"(,"data":"JVBERg=="}})",
                  h.shell, *h.shell.open["main"], local, [&](services::Outcome o) { out = std::move(o); });
  // The write runs off the main thread and answers through it.
  ASSERT_TRUE(h.shell.run_until([&] { return out.ok || out.error != "no reply"; }));
  EXPECT_TRUE(out.ok) << out.error;
  std::ifstream in(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF");
  EXPECT_FALSE(write(chosen).ok);  // one write per choice
  h.shell.save_answer = {};
  // A cancelled dialog answers null.
  EXPECT_TRUE(h.call("main", local, R"({"cmd":"dialog.save","token":"secret"})").value.is_null());  // cancelled
  std::filesystem::remove_all(dir);
}

// Pieces sent with "more" build up and replace the target only when the last piece arrives. A
// discard drops the pieces without touching an existing file, and either ending spends the choice.
TEST(FileWrite, InPiecesTheTargetAppearsWholeAtTheLastPieceAndADiscardLeavesItAlone) {
  Harness h;
  const auto dir = std::filesystem::temp_directory_path() / ("vanoku-pieces-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto chosen = (dir / "drawing.bin").string();
  const auto quoted = boost::json::serialize(boost::json::value(chosen));
  const auto write = [&](const std::string& rest) {
    auto out = services::Outcome::failure("no reply");
    h.bridge.handle(R"({"cmd":"fs.write_file","token":"secret","args":{"path":)" + quoted + rest + "}}", h.shell,
                    *h.shell.open["main"], local, [&](services::Outcome o) { out = std::move(o); });
    EXPECT_TRUE(h.shell.run_until([&] { return out.ok || out.error != "no reply"; }));
    return out;
  };
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Counting directory entries shows that no partial file is left beside the target.
    return names.size();
  };
  const auto choose = [&] {
    h.shell.save_answer = {chosen};
    h.call("main", local, R"({"cmd":"dialog.save","token":"secret","args":{"defaultPath":"drawing.bin"}})");
  };

  choose();
  EXPECT_TRUE(write(R"(,"data":"QUJD","more":true)").ok);  // "ABC"
  EXPECT_FALSE(std::filesystem::exists(chosen));           // not there until it is whole
  EXPECT_TRUE(write(R"(,"data":"REVG","more":true)").ok);  // "DEF"
  EXPECT_TRUE(write(R"(,"data":"Rw==")").ok);              // "G", the last piece
  std::ifstream in(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCDEFG");
  EXPECT_FALSE(write(R"(,"data":"SA==")").ok);  // finished: the choice is spent
  EXPECT_EQ(files(), 1u);

  choose();
  EXPECT_TRUE(write(R"(,"data":"WFla","more":true)").ok);
  EXPECT_TRUE(write(R"(,"discard":true)").ok);
  in = std::ifstream(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCDEFG");  // the old file stays
  EXPECT_EQ(files(), 1u);                                                      // and nothing is left beside it
  EXPECT_FALSE(write(R"(,"data":"SA==")").ok);  // the discard spent the choice
  std::filesystem::remove_all(dir);
}

}  // namespace
