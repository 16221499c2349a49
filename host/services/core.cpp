// Application information and window operations.
#include "config/app_config.hpp"
#include "services/services.hpp"

namespace vanoku::services {
namespace json = boost::json;
namespace {

class ApplicationService final : public Service {
 public:
  std::string_view name() const override { return "application"; }
  void register_commands(Commands& c) override {
    // The view is captured, not copied, so the text it refers to must outlive the registered
    // handler.
    auto constant = [](std::string_view value) {
      return [value](const Call&, Reply reply) { reply(Outcome::success(json::string(value))); };
    };
    c.add("app.name", constant(config::product_name));
    c.add("app.version", constant(config::version));
    c.add("app.identifier", constant(config::identifier));
  }
};

class WindowService final : public Service {
 public:
  std::string_view name() const override { return "window"; }
  void register_commands(Commands& c) override {
    // Turns a no-argument window method into a handler that calls it on the calling window and
    // answers with an empty success. query does the same for bool getters and answers with the
    // result.
    auto action = [](void (shell::Window::*fn)()) {
      return [fn](const Call& call, Reply reply) {
        (call.window.*fn)();
        reply(Outcome::success());
      };
    };
    auto query = [](bool (shell::Window::*fn)() const) {
      return [fn](const Call& call, Reply reply) { reply(Outcome::success((call.window.*fn)())); };
    };
    c.add("window.label", [](const Call& call, Reply reply) { reply(Outcome::success(json::string(call.window.label()))); });
    c.add("window.show", action(&shell::Window::show));
    c.add("window.hide", action(&shell::Window::hide));
    c.add("window.close", action(&shell::Window::close));
    // Destroy is served by the same close call as window.close.
    c.add("window.destroy", action(&shell::Window::close));
    c.add("window.minimize", action(&shell::Window::minimize));
    c.add("window.maximize", action(&shell::Window::maximize));
    c.add("window.unmaximize", action(&shell::Window::unmaximize));
    c.add("window.print", action(&shell::Window::print));
    c.add("window.toggle_maximize", [](const Call& call, Reply reply) {
      // Reads the state first, so two toggles in a row return the window to where it began.
      if (call.window.is_maximized())
        call.window.unmaximize();
      else
        call.window.maximize();
      reply(Outcome::success());
    });
    c.add("window.start_drag", [](const Call& call, Reply reply) { reply(Outcome::success(call.window.start_drag())); });
    c.add("window.set_fullscreen", [](const Call& call, Reply reply) {
      auto on = bool_arg(call.args, "fullscreen");
      // A missing or non-boolean value is refused rather than read as false.
      if (!on) return reply(Outcome::failure("window.set_fullscreen needs a boolean fullscreen"));
      call.window.set_fullscreen(*on);
      reply(Outcome::success());
    });
    c.add("window.set_zoom", [](const Call& call, Reply reply) {
      auto factor = number_arg(call.args, "factor");
      // Accepts factors in (0, 10]: 0 and 10.5 are refused and 10 is accepted. The negated test
      // also refuses a NaN.
      if (!factor || !(*factor > 0.0) || *factor > 10.0)
        return reply(Outcome::failure("window.set_zoom needs a factor between 0 and 10"));
      call.window.set_zoom(*factor);
      reply(Outcome::success());
    });
    c.add("window.is_visible", query(&shell::Window::is_visible));
    c.add("window.is_focused", query(&shell::Window::is_focused));
    c.add("window.is_maximized", query(&shell::Window::is_maximized));
    c.add("window.is_minimized", query(&shell::Window::is_minimized));
    c.add("window.is_fullscreen", query(&shell::Window::is_fullscreen));
    c.add("window.inner_size", [](const Call& call, Reply reply) {
      auto s = call.window.inner_size();
      reply(Outcome::success(json::object{{"width", s.width}, {"height", s.height}}));
    });
    c.add("window.outer_position", [](const Call& call, Reply reply) {
      auto p = call.window.outer_position();
      reply(Outcome::success(json::object{{"x", p.x}, {"y", p.y}}));
    });
    // A further window of the program (labels window-…) on an in-app path.
    c.add("webview.create_window", [](const Call& call, Reply reply) {
      auto label = string_arg(call.args, "label");
      auto url = string_arg(call.args, "url");
      // The window- prefix matches the window-* pattern of the capability, so the new window's
      // page may itself call the bridge. Labels longer than 128 characters are refused.
      if (!label || !label->starts_with("window-") || label->size() > 128)
        return reply(Outcome::failure("webview.create_window needs a label starting with window-"));
      // A path must start with exactly one '/'; //host/x would name another host, so it is
      // refused.
      if (!url || !url->starts_with("/") || url->starts_with("//"))
        return reply(Outcome::failure("webview.create_window needs an in-app path"));
      // open_window returning false is reported as the label already being in use.
      if (!call.shell.open_window(*label, *url))
        return reply(Outcome::failure("a window labelled " + *label + " is open already"));
      reply(Outcome::success());
    });
    c.add("window.scale_factor", [](const Call& call, Reply reply) { reply(Outcome::success(call.window.scale_factor())); });
  }
};

}  // namespace

// Each call makes a fresh service object, and the handlers it registers capture nothing of it.
std::unique_ptr<Service> application_service() { return std::make_unique<ApplicationService>(); }
std::unique_ptr<Service> window_service() { return std::make_unique<WindowService>(); }

}  // namespace vanoku::services
