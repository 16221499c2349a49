// A shell that records what the host asked of it.
#pragma once

#include "shell/shell.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vanoku::fakes {

// Window double that does nothing real. Each action appends its name to calls, and emit records
// the event name with the payload serialized to JSON text. The state queries return the public
// fields or fixed values, so a test can set size, visible and maximized directly and then check
// what was asked.
class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  // Names of the actions in call order; set_fullscreen records "fullscreen" or "unfullscreen"
  // according to its argument.
  std::vector<std::string> calls;
  // Each emitted event as its name and payload text; a null payload is recorded as "null".
  std::vector<std::pair<std::string, std::string>> events;
  // What the window shows; hide() and show() change `visible`.
  shell::Size size{1200, 800};
  bool visible = true;
  bool maximized = false;

  const std::string& label() const override { return label_; }
  void show() override { calls.push_back("show"); visible = true; }
  void hide() override { calls.push_back("hide"); visible = false; }
  void focus() override { calls.push_back("focus"); }
  void minimize() override { calls.push_back("minimize"); }
  void maximize() override { calls.push_back("maximize"); }
  void unmaximize() override { calls.push_back("unmaximize"); }
  void close() override { calls.push_back("close"); }
  void set_fullscreen(bool on) override { calls.push_back(on ? "fullscreen" : "unfullscreen"); }
  // Reports the drag as started every time.
  bool start_drag() override { calls.push_back("start_drag"); return true; }
  void set_zoom(double) override { calls.push_back("set_zoom"); }
  void print() override { calls.push_back("print"); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return false; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_decorated() const override { return false; }
  shell::Size inner_size() const override { return size; }
  shell::Position outer_position() const override { return {0, 0}; }
  double scale_factor() const override { return 1; }
  void emit(std::string_view event, const boost::json::value& payload) override {
    events.emplace_back(std::string(event), boost::json::serialize(payload));
  }

 private:
  std::string label_;
};

// Shell double that keeps its windows in a map by label. It records exits, opened URIs,
// notifications and opened windows, and its dialogs answer at once with fixed values.
class FakeShell final : public shell::Shell {
 public:
  // std::less<> lets window() look up a string_view without building a std::string.
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> open;
  std::vector<int> exits;
  std::vector<std::string> opened;

  // Replaces any window already under the same label, which destroys the old one, so references to
  // it dangle.
  FakeWindow& add(const std::string& label) { return *(open[label] = std::make_unique<FakeWindow>(label)); }
  shell::Window* window(std::string_view label) override {
    auto it = open.find(label);
    return it == open.end() ? nullptr : it->second.get();
  }
  std::vector<shell::Window*> windows() override {
    std::vector<shell::Window*> all;
    // Map order returns windows sorted by label, not in the order they were added.
    for (auto& [l, w] : open) all.push_back(w.get());
    return all;
  }
  void exit(int code) override { exits.push_back(code); }
  // A restart is recorded as -1 in the same list as exit codes, so a test tells the two apart by
  // the value.
  void restart() override { exits.push_back(-1); }
  bool open_uri(const std::string& uri) override { opened.push_back(uri); return true; }
  // Setting this to false makes notify record nothing and return false, and makes
  // check_notifications answer false.
  bool notification_server = true;
  std::vector<std::pair<std::string, std::string>> notified;
  bool notify(const std::string& title, const std::string& body) override {
    if (notification_server) notified.emplace_back(title, body);
    return notification_server;
  }
  void check_notifications(std::function<void(bool)> answer) override { answer(notification_server); }
  std::vector<std::string> save_answer;
  void save_dialog(shell::Window&, const std::string&, const std::vector<shell::FileFilter>&, shell::PathsAnswer a) override {
    // Answers synchronously with whatever paths the test put in save_answer.
    a(save_answer);
  }
  // The open dialog always answers with no paths; the message dialog below always answers true.
  void open_dialog(shell::Window&, bool, bool, const std::vector<shell::FileFilter>&, shell::PathsAnswer a) override { a({}); }
  void message_dialog(shell::Window&, const std::string&, const std::string&, const std::string&, bool,
                      shell::ButtonAnswer a) override {
    a(true);
  }
  // Tasks posted from any thread, run by the test as its main loop.
  std::mutex posted_m;
  // Guarded by posted_m, because post_to_main may be called from worker threads while run_until
  // drains the queue.
  std::vector<std::function<void()>> posted;
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(posted_m);
    posted.push_back(std::move(task));
  }
  // Runs the posted tasks until done() holds or the time is up; returns done().
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(posted_m);
        tasks.swap(posted);
      }
      for (auto& t : tasks) t();
      if (tasks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<std::pair<std::string, std::string>> windows_opened;
  bool open_window(const std::string& label, const std::string& path) override {
    // A label that is already open is refused: the method returns false and records nothing.
    if (open.contains(label)) return false;
    add(label);
    windows_opened.emplace_back(label, path);
    return true;
  }
};

}  // namespace vanoku::fakes
