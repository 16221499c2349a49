#include "app/startup.hpp"

#include "app/deep_links.hpp"
#include "app/tray.hpp"
#include "config/app_config.hpp"
#include "config/asset_server.hpp"
#include "config/page_scripts.hpp"
#include "services/bridge.hpp"
#include "services/services.hpp"
#include "services/updater/updater.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

namespace vanoku::assets {
extern const Table ui_assets;
}

namespace vanoku::app {
namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

struct ContextJob {
  std::string token;
  std::optional<shell::Context> context;
  std::string error;
};

// The application context: configuration, capability set, asset table and page scripts.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    if (!config::find_asset(assets::ui_assets, "index.html")) throw std::runtime_error("the UI assets have no index.html");
    job->context = shell::Context{&assets::ui_assets, config::page_scripts(job->token)};
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> arguments;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--automation")
      automation = true;
    else
      arguments.push_back(std::move(a));
  }

  // 1. Native services, in their fixed order; then what every window offers.
  const auto dirs = shell::Directories::from_environment();
  services::Commands commands;
  auto native = services::native_services(
      {deep_links(arguments), std::string(config::service_origin), dirs.cache + "/.cookies"});
  for (auto& s : native) s->register_commands(commands);
  services::application_service()->register_commands(commands);
  services::window_service()->register_commands(commands);

  // 2. The set-up step: the updater, then the tray menu and icon.
  std::unique_ptr<services::Service> updater;
  auto setup = [&](shell::Shell& sh) -> std::optional<std::string> {
    try {
      updater = vanoku::updater::make_updater_service(
          {std::string(config::update_endpoint), std::string(config::update_pubkey), std::string(config::version), {},
           "vanoku"},
          [&sh](std::function<void()> task) { sh.post_to_main(std::move(task)); });
      updater->register_commands(commands);
      static_cast<shell::GtkShell&>(sh).create_tray();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  };

  // 3. The context, on a start-up thread with an 8 MiB stack, joined before the loop.
  ContextJob job{services::random_token(), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, context_stack_size) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n", job.error.c_str());
    return 101;
  }

  // 4. Run: a launch while another instance runs hands over its arguments and ends.
  shell::ShellOptions options;
  options.dirs = dirs;
  options.automation = automation;
  options.arguments = arguments;
  std::error_code ec;
  options.working_directory = std::filesystem::current_path(ec).string();
  if (shell::hand_over_to_running_instance(options)) return 0;
  options.on_second_launch = [](shell::Shell& sh, const std::vector<std::string>& args, const std::string&) {
    show_main_window(sh);
    for (const auto& link : deep_links(args))
      for (auto* w : sh.windows()) w->emit("deep-link-received", boost::json::string(link));
  };
  // Addresses the program was started with (the system opening a vanoku:// address while it was
  // not running) reach the page as the new-address event, which waits in the page for its listener.
  options.on_main_loaded = [links = deep_links(arguments)](shell::Shell&, shell::Window& main) {
    if (links.empty()) return;
    boost::json::array list;
    for (const auto& link : links) list.emplace_back(link);
    main.emit("deep-link://new-url", list);
  };
  options.on_tray_menu = [](shell::Shell& sh, std::string_view item) { on_tray_menu(sh, item); };
  options.on_tray_click = [](shell::Shell& sh, bool left, bool released) {
    on_tray_click(sh, {left ? MouseButton::left : MouseButton::right,
                       released ? ButtonState::released : ButtonState::pressed});
  };
  options.setup = setup;

  services::Bridge bridge(commands, job.token);
  int code = 0;
  bool restart = false;
  try {
    shell::GtkShell sh(std::move(options), bridge);
    code = sh.run(*job.context);
    restart = sh.restart_requested();
  } catch (const std::exception& e) {
    // 5. The shell could not run, or the set-up step failed.
    std::fprintf(stderr, "error while running the application: %s\n", e.what());
    return 101;
  }
  // The exit path: services end their work (the HTTP client writes the cookie jar).
  for (auto& s : native) s->shutdown();
  if (restart) shell::GtkShell::exec_again();
  return code;
}

}  // namespace vanoku::app
