// Services 1 to 9 and the updater. Services whose work is not part of this build yet are
// registered under their names and refuse their operations with a clear error.
#include "services/services.hpp"

#include "services/http_client.hpp"

#include <regex>

namespace vanoku::services {
namespace json = boost::json;
namespace {

// Each listed operation answers every call with a failure that names the operation.
class NotYetAvailable final : public Service {
 public:
  NotYetAvailable(std::string name, std::vector<std::string> operations)
      : name_(std::move(name)), operations_(std::move(operations)) {}
  std::string_view name() const override { return name_; }
  void register_commands(Commands& c) override {
    for (const auto& op : operations_)
      c.add(op, [op](const Call&, Reply reply) { reply(Outcome::failure(op + " is not available in this build")); });
  }

 private:
  std::string name_;
  std::vector<std::string> operations_;
};

class Opener final : public Service {
 public:
  std::string_view name() const override { return "opener"; }
  void register_commands(Commands& c) override {
    c.add("opener.open_url", [](const Call& call, Reply reply) {
      auto url = string_arg(call.args, "url");
      // A missing url argument and a refused address give the same failure.
      if (!url || !opener_allows(*url)) return reply(Outcome::failure("opener.open_url not allowed for this address"));
      if (!call.shell.open_uri(*url)) return reply(Outcome::failure("opener.open_url failed: no program opened it"));
      reply(Outcome::success());
    });
  }
};

class WindowStateService final : public Service {
 public:
  std::string_view name() const override { return "window-state"; }
  void register_commands(Commands& c) override {
    // Takes no arguments and always answers with the same file name.
    c.add("window_state.filename", [](const Call&, Reply reply) { reply(Outcome::success(".window-state.json")); });
  }
};

// There is no per-program permission for notifications on this platform: they are permitted
// while a notification server answers, and asking again checks again.
class Notifications final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
  void register_commands(Commands& c) override {
    auto permission = [](const Call& call, Reply reply) {
      // The reply is copied into the shell's callback and answered when the check finishes.
      call.shell.check_notifications([reply](bool available) { reply(Outcome::success(available ? "granted" : "denied")); });
    };
    c.add("notification.permission_state", permission);
    c.add("notification.request_permission", permission);
    c.add("notification.send", [](const Call& call, Reply reply) {
      auto title = string_arg(call.args, "title");
      if (!title) return reply(Outcome::failure("notification.send needs a title"));
      // The body is optional and defaults to empty text.
      if (!call.shell.notify(*title, string_arg(call.args, "body").value_or("")))
        return reply(Outcome::failure("notification.send failed: no notification service"));
      reply(Outcome::success());
    });
  }
};

// The hand-over itself runs before any window opens (see the shell); no page operations.
class SingleInstance final : public Service {
 public:
  std::string_view name() const override { return "single-instance"; }
  void register_commands(Commands&) override {}
};

class DeepLinks final : public Service {
 public:
  explicit DeepLinks(std::vector<std::string> launch_links) : launch_links_(std::move(launch_links)) {}
  std::string_view name() const override { return "deep-link"; }
  void register_commands(Commands& c) override {
    json::array links;
    for (const auto& l : launch_links_) links.emplace_back(l);
    // With no launch links the page gets null rather than an empty array. The value is built once
    // at registration, and each call returns a copy of it.
    json::value current = links.empty() ? json::value(nullptr) : json::value(std::move(links));
    c.add("deep_link.get_current", [current](const Call&, Reply reply) { reply(Outcome::success(current)); });
  }

 private:
  std::vector<std::string> launch_links_;
};

class Process final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  void register_commands(Commands& c) override {
    c.add("process.exit", [](const Call& call, Reply reply) {
      // A missing code exits with 0; the number is cast to int.
      auto code = number_arg(call.args, "code").value_or(0);
      // The page's reply is sent before exit is started.
      reply(Outcome::success());
      call.shell.exit(static_cast<int>(code));
    });
    c.add("process.restart", [](const Call& call, Reply reply) {
      // Likewise, the reply is sent before the restart begins.
      reply(Outcome::success());
      call.shell.restart();
    });
  }
};

}  // namespace

bool opener_allows(std::string_view url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), pattern);
}

std::vector<std::unique_ptr<Service>> native_services(NativeSettings settings) {
  std::vector<std::unique_ptr<Service>> s;
  // The HTTP client is created with its default pool, TaskPool::shared(); dialogs and files are
  // created as a pair.
  s.push_back(http_service(std::move(settings.service_origin), std::move(settings.cookie_file)));
  auto [dialogs, files] = dialog_and_file_services();
  s.push_back(std::move(dialogs));
  s.push_back(std::move(files));
  s.push_back(std::make_unique<Opener>());
  s.push_back(std::make_unique<WindowStateService>());
  s.push_back(std::make_unique<Notifications>());
  s.push_back(std::make_unique<SingleInstance>());
  s.push_back(std::make_unique<DeepLinks>(std::move(settings.launch_links)));
  s.push_back(std::make_unique<Process>());
  return s;
}

std::unique_ptr<Service> updater_service() {
  // All four updater operations fail through NotYetAvailable.
  return std::make_unique<NotYetAvailable>(
      "updater",
      std::vector<std::string>{"updater.check", "updater.download", "updater.install", "updater.download_and_install"});
}

}  // namespace vanoku::services
