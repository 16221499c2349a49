// File dialogs, message boxes and writing the file the user chose to save.
#include "services/base64.hpp"
#include "services/services.hpp"
#include "services/task_pool.hpp"

#include "app/files.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vanoku::services {
namespace json = boost::json;
namespace {

// Reads the filters array leniently. Items that are not objects and extensions that are not
// strings are skipped, and a filter without a name gets an empty one.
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
  // An empty list means the dialog was cancelled and answers null. Otherwise a single choice
  // answers a string and a multiple choice answers an array, even of one path.
  if (paths.empty()) return nullptr;
  if (!multiple) return json::string(paths.front());
  json::array a;
  for (const auto& p : paths) a.emplace_back(p);
  return a;
}

// The paths the user has just chosen in the save dialog: the only ones a page may write, each once.
// A file may come in pieces (`more: true` on every piece but the last), so that a large download is
// never held whole in the page; until its last piece or a discard, only that writing may go on.
struct Writing {
  explicit Writing(const std::string& path) : file(path, 0644) {}
  std::mutex lock;  // pieces are written on the pool: one at a time
  app::PiecewiseFile file;
};

// Shared by the two services that dialog_and_file_services builds, so a path admitted by
// dialog.save is what fs.write_file accepts.
struct WriteScope {
  std::set<std::string> admitted;                               // main thread only
  std::map<std::string, std::shared_ptr<Writing>> writing;      // main thread only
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
                               // Only the first chosen path is admitted, matching the single
                               // string the reply returns.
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
    // dialog.ask and dialog.confirm both get a cancel choice and answer the bool the shell
    // reports; dialog.message shows no cancel. A missing title becomes Vanoku and a missing kind
    // becomes info.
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
      // A path already being written continues without a new admission; any other path must have
      // been admitted by the save dialog.
      auto piece = path ? scope->writing.find(*path) : scope->writing.end();
      const bool continuing = piece != scope->writing.end();
      if (!path || (!continuing && !scope->admitted.contains(*path)))
        return reply(Outcome::failure("fs.write_file not allowed: the path was not chosen in the save dialog"));
      shell::Shell* sh = &call.shell;
      if (bool_arg(call.args, "discard").value_or(false)) {
        if (!continuing) return reply(Outcome::failure("fs.write_file: nothing is being written to " + *path));
        auto file = piece->second;
        // The path is removed from the map at once, on the main thread, so further pieces for it
        // are refused while the pool discards what was written.
        scope->writing.erase(piece);
        TaskPool::shared().submit([sh, reply, file] {
          std::lock_guard lock(file->lock);
          file->file.discard();
          sh->post_to_main([reply] { reply(Outcome::success()); });
        });
        return;
      }
      auto data = string_arg(call.args, "data");
      auto bytes = data ? base64_decode(*data) : std::nullopt;
      // The bytes are checked before the admission is spent, so a bad first piece leaves the path
      // still writable.
      if (!bytes) return reply(Outcome::failure("fs.write_file needs the file's bytes in Base64"));
      const bool more = bool_arg(call.args, "more").value_or(false);
      std::shared_ptr<Writing> file;
      if (continuing) {
        file = piece->second;
      } else {
        scope->admitted.erase(*path);  // one write per choice
        file = std::make_shared<Writing>(*path);
      }
      // The map is updated here, before the work is queued, so the next call for this path already
      // sees whether the file is open. With more it continues; without it the path is closed to
      // writes.
      if (more)
        scope->writing[*path] = file;
      else
        scope->writing.erase(*path);
      // The task holds its own reference to the Writing, so the file lives until the piece is
      // written even after the map lets it go. finish runs only on the last piece, and the reply
      // is made back on the main thread.
      TaskPool::shared().submit([sh, reply, file, more, p = *path, b = std::move(*bytes)] {
        std::lock_guard lock(file->lock);
        bool ok = file->file.append(b) && (more || file->file.finish());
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

// Both services share one scope, which stays alive while either service or any of their handlers
// holds it.
std::pair<std::unique_ptr<Service>, std::unique_ptr<Service>> dialog_and_file_services() {
  auto scope = std::make_shared<WriteScope>();
  return {std::make_unique<Dialogs>(scope), std::make_unique<FileSystem>(scope)};
}

}  // namespace vanoku::services
