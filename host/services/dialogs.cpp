// File dialogs, message boxes and writing the file the user chose to save.
#include "services/http_client.hpp"
#include "services/services.hpp"
#include "services/task_pool.hpp"

#include "app/files.hpp"

#include <set>

namespace vanoku::services {
namespace json = boost::json;
namespace {

std::vector<shell::FileFilter> filters_arg(const json::object& args) {
  std::vector<shell::FileFilter> filters;
  if (auto* f = args.if_contains("filters"); f && f->is_array())
    for (const auto& item : f->get_array()) {
      const auto* o = item.if_object();
      if (!o) continue;
      shell::FileFilter filter{string_arg(*o, "name").value_or(""), {}};
      if (auto* e = o->if_contains("extensions"); e && e->is_array())
        for (const auto& ext : e->get_array())
          if (ext.is_string()) filter.extensions.emplace_back(ext.get_string());
      filters.push_back(std::move(filter));
    }
  return filters;
}

json::value paths_value(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  if (!multiple) return json::string(paths.front());
  json::array a;
  for (const auto& p : paths) a.emplace_back(p);
  return a;
}

// The paths the user has just chosen in the save dialog: the only ones a page may write.
struct WriteScope {
  std::set<std::string> admitted;  // main thread only
};

class Dialogs final : public Service {
 public:
  explicit Dialogs(std::shared_ptr<WriteScope> scope) : scope_(std::move(scope)) {}
  std::string_view name() const override { return "dialog"; }
  void register_commands(Commands& c) override {
    auto scope = scope_;
    c.add("dialog.save", [scope](const Call& call, Reply reply) {
      call.shell.save_dialog(call.window, string_arg(call.args, "defaultPath").value_or(""), filters_arg(call.args),
                             [scope, reply](std::vector<std::string> paths) {
                               if (!paths.empty()) scope->admitted.insert(paths.front());
                               reply(Outcome::success(paths_value(paths, false)));
                             });
    });
    c.add("dialog.open", [](const Call& call, Reply reply) {
      const bool multiple = bool_arg(call.args, "multiple").value_or(false);
      call.shell.open_dialog(call.window, multiple, bool_arg(call.args, "directory").value_or(false),
                             filters_arg(call.args), [reply, multiple](std::vector<std::string> paths) {
                               reply(Outcome::success(paths_value(paths, multiple)));
                             });
    });
    auto message = [](bool with_cancel) {
      return [with_cancel](const Call& call, Reply reply) {
        call.shell.message_dialog(call.window, string_arg(call.args, "title").value_or("Vanoku"),
                                  string_arg(call.args, "message").value_or(""),
                                  string_arg(call.args, "kind").value_or("info"), with_cancel,
                                  [reply](bool ok) { reply(Outcome::success(ok)); });
      };
    };
    c.add("dialog.message", message(false));
    c.add("dialog.ask", message(true));
    c.add("dialog.confirm", message(true));
  }

 private:
  std::shared_ptr<WriteScope> scope_;
};

class FileSystem final : public Service {
 public:
  explicit FileSystem(std::shared_ptr<WriteScope> scope) : scope_(std::move(scope)) {}
  std::string_view name() const override { return "fs"; }
  void register_commands(Commands& c) override {
    auto scope = scope_;
    c.add("fs.write_file", [scope](const Call& call, Reply reply) {
      auto path = string_arg(call.args, "path");
      auto data = string_arg(call.args, "data");
      if (!path || !scope->admitted.contains(*path))
        return reply(Outcome::failure("fs.write_file not allowed: the path was not chosen in the save dialog"));
      auto bytes = data ? base64_decode(*data) : std::nullopt;
      if (!bytes) return reply(Outcome::failure("fs.write_file needs the file's bytes in Base64"));
      scope->admitted.erase(*path);  // one write per choice
      shell::Shell* sh = &call.shell;
      TaskPool::shared().submit([sh, reply, p = *path, b = std::move(*bytes)] {
        bool ok = app::write_file_atomically(p, b, 0644);
        sh->post_to_main([reply, ok, p] {
          reply(ok ? Outcome::success() : Outcome::failure("fs.write_file failed: cannot write " + p));
        });
      });
    });
  }

 private:
  std::shared_ptr<WriteScope> scope_;
};

}  // namespace

std::pair<std::unique_ptr<Service>, std::unique_ptr<Service>> dialog_and_file_services() {
  auto scope = std::make_shared<WriteScope>();
  return {std::make_unique<Dialogs>(scope), std::make_unique<FileSystem>(scope)};
}

}  // namespace vanoku::services
