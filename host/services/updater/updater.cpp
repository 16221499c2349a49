/*
 * Registers two bridge commands: one checks a release manifest for a version newer than the
 * running one, and the other downloads, verifies and installs that release. Both run their work on
 * the shared task pool through off_main, which turns a thrown std::exception into a failure
 * outcome and sends the reply back through State::post. The shared State remembers the release
 * found by the last check. An install needs that release and clears it on success, and the
 * installing flag turns away a second install while one is running.
 */
#include "services/updater/updater.hpp"

#include "services/updater/fetch.hpp"
#include "services/updater/install.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/minisign.hpp"
#include "services/task_pool.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <optional>

namespace vanoku::updater {
namespace json = boost::json;
namespace fs = std::filesystem;
namespace {

// Shared through a shared_ptr by the service, each command handler and each pool job. mutex guards
// held and installing, while settings and post are filled in once by make_updater_service before
// any command can run.
struct State {
  Settings settings;
  Post post;
  std::mutex mutex;
  std::optional<Release> held;  // the update found by the last check
  bool installing = false;
};

// Runs work on the host's task pool and answers from the main thread.
void off_main(const std::shared_ptr<State>& state, services::Reply reply, std::function<services::Outcome()> work) {
  // The job captures the shared_ptr, so State stays alive until the reply has been posted, even if
  // the service object is gone.
  services::TaskPool::shared().submit([state, reply = std::move(reply), work = std::move(work)]() mutable {
    services::Outcome outcome;
    try {
      outcome = work();
    } catch (const std::exception& e) {
      // Only std::exception is turned into a failure; its what() text becomes the message the
      // caller receives.
      outcome = services::Outcome::failure(e.what());
    }
    // The reply is not called on the worker thread but handed to post, which delivers it on the
    // main thread.
    state->post([reply = std::move(reply), outcome = std::move(outcome)]() mutable { reply(std::move(outcome)); });
  });
}

// An empty fetch result leaves release empty, as does a manifest with nothing newer than
// current_version.
services::Outcome check(State& s) {
  // No content: the endpoint has nothing to offer.
  const auto body = fetch_text(endpoint_address(s.settings.endpoint, s.settings.current_version));
  auto release = body ? newer_release(read_manifest(*body, platform_keys()), s.settings.current_version) : std::nullopt;
  std::lock_guard lock(s.mutex);
  // Every check overwrites held, so a check that finds nothing discards a release an earlier check
  // had found.
  s.held = release;
  if (!release) return services::Outcome::success(nullptr);
  return services::Outcome::success(json::object{{"version", release->version},
                                                 {"date", release->pub_date},
                                                 {"body", release->notes},
                                                 {"currentVersion", s.settings.current_version}});
}

// A temporary file for the download, removed when done.
struct TempFile {
  fs::path path;
  // mkstemp replaces the XXXXXX with a unique suffix and creates the file. Only the path is kept,
  // so the descriptor is closed straight away and download_file writes by path.
  TempFile() {
    std::string pattern = (fs::temp_directory_path() / "vanoku-update-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw FetchError("cannot create a file for the download");
    close(fd);
    path = pattern;
  }
  ~TempFile() {
    std::error_code ec;
    // The error_code overload keeps removal failures from throwing while the stack is unwinding
    // after a failed download or install.
    fs::remove(path, ec);
  }
};

// Steps run in order: take a copy of the held release, parse the key, download with progress
// events, verify the signature, install, then clear held. Any throw stops the sequence and leaves
// held set, so the install can be retried without checking again, and TempFile deletes the partial
// download.
services::Outcome download_and_install(const std::shared_ptr<State>& state, std::string window_label,
                                       shell::Shell& shell) {
  State& s = *state;
  Release release;
  {
    // held is copied under the lock, so a concurrent check that replaces it cannot change the
    // release this install works on.
    std::lock_guard lock(s.mutex);
    if (!s.held) throw FetchError("there is no update to install: check for updates first");
    release = *s.held;
  }
  // The key is read before anything is downloaded: a program without a valid key installs nothing.
  const PublicKey key = PublicKey::parse(s.settings.public_key);
  // Builds a payload such as {event: "Progress", data: {chunkLength: 4096}}. A null data value
  // leaves out the "data" key, as for "Finished".
  auto emit = [&](std::string event, json::value data) {
    json::object payload{{"event", std::move(event)}};
    if (!data.is_null()) payload["data"] = std::move(data);
    s.post([&shell, window_label, payload = std::move(payload)] {
      // The window is looked up by label only when the event is delivered, so a window closed
      // mid-download simply gets no event.
      if (auto* w = shell.window(window_label)) w->emit("updater-progress", payload);
    });
  };
  TempFile archive;
  download_file(release.url, archive.path,
                {[&](std::optional<std::uint64_t> length) {
                   // contentLength is sent as null when download_file reports no known length.
                   emit("Started", json::object{{"contentLength", length ? json::value(*length) : json::value(nullptr)}});
                 },
                 [&](std::uint64_t chunk) { emit("Progress", json::object{{"chunkLength", chunk}}); }});
  emit("Finished", nullptr);
  // Installation follows only if verify_file returns rather than throws.
  verify_file(archive.path, release.signature, key);
  // An empty install_dir means the directory of the running program.
  const fs::path dir = s.settings.install_dir.empty() ? running_install_dir() : s.settings.install_dir;
  install_archive(archive.path, dir, s.settings.executable_name);
  std::lock_guard lock(s.mutex);
  s.held.reset();
  return services::Outcome::success();
}

class UpdaterService final : public services::Service {
 public:
  explicit UpdaterService(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::string_view name() const override { return "updater"; }
  void register_commands(services::Commands& c) override {
    auto state = state_;
    c.add("updater.check", [state](const services::Call&, services::Reply reply) {
      off_main(state, std::move(reply), [state] { return check(*state); });
    });
    c.add("updater.download_and_install", [state](const services::Call& call, services::Reply reply) {
      {
        std::lock_guard lock(state->mutex);
        // The flag is tested and set under one lock, so of two overlapping calls only one passes.
        // The other is answered at once with a failure and never reaches the pool.
        if (state->installing) return reply(services::Outcome::failure("an update is already being installed"));
        state->installing = true;
      }
      shell::Shell& shell = call.shell;
      off_main(state, std::move(reply), [state, label = call.window.label(), &shell] {
        // Done resets installing when the job's scope ends, whether download_and_install returns
        // or throws. The throw is then caught in off_main, so a failed install never leaves the
        // flag stuck.
        struct Done {
          State& s;
          ~Done() {
            std::lock_guard lock(s.mutex);
            s.installing = false;
          }
        } done{*state};
        return download_and_install(state, label, shell);
      });
    });
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

// The state is filled in before the service exists, so no command can see empty settings or an
// empty post.
std::unique_ptr<services::Service> make_updater_service(Settings settings, Post post) {
  auto state = std::make_shared<State>();
  state->settings = std::move(settings);
  state->post = std::move(post);
  return std::make_unique<UpdaterService>(std::move(state));
}

}  // namespace vanoku::updater
