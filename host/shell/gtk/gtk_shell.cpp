// The GTK3 + WebKitGTK shell: the event loop, the private scheme, automation, the tray and the
// single-instance hand-over. Policy (window state, asset serving, bridge dispatch) is ShellCore's.
#include "shell/gtk/gtk_shell.hpp"

#include "config/app_config.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/tray_icon.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

namespace vanoku::shell {

// PNG bytes of the default window icon and their length, linked in as C symbols and decoded by
// load_window_icon.
extern "C" const unsigned char vanoku_window_icon_png[];
extern "C" const unsigned long vanoku_window_icon_png_size;

namespace {

std::string env_dir(const char* var, const std::string& fallback) {
  const char* v = g_getenv(var);
  // A variable is used only when it is set, non-empty and absolute. A relative XDG_CONFIG_HOME
  // such as "conf" falls back to the home-based default.
  return v && *v && g_path_is_absolute(v) ? std::string(v) : fallback;
}

GdkPixbuf* load_window_icon() {
  // The stream is given a null free function, so it reads the linked-in bytes in place and never
  // frees them. A decoding failure throws and stops startup.
  GInputStream* s = g_memory_input_stream_new_from_data(vanoku_window_icon_png, vanoku_window_icon_png_size, nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(s, nullptr, nullptr);
  g_object_unref(s);
  if (!icon) throw std::runtime_error("the default window icon is missing");
  return icon;
}

}  // namespace

Directories Directories::from_environment() {
  const std::string home = g_get_home_dir();
  const std::string id(config::identifier);
  Directories d;
  d.config = env_dir("XDG_CONFIG_HOME", home + "/.config") + "/" + id;
  d.data = env_dir("XDG_DATA_HOME", home + "/.local/share") + "/" + id;
  d.cache = env_dir("XDG_CACHE_HOME", home + "/.cache") + "/" + id;
  // Without XDG_RUNTIME_DIR, the runtime directory falls back to the cache base. With neither
  // variable set, it becomes home + "/.cache/" + the identifier, the same path as cache.
  d.runtime = env_dir("XDG_RUNTIME_DIR", env_dir("XDG_CACHE_HOME", home + "/.cache")) + "/" + id;
  return d;
}

// Holds all GTK and WebKit state behind GtkShell. windows owns the open windows by label, and its
// std::less<> comparator lets window() search with a string_view without building a string.
struct GtkShell::Impl {
  Impl(GtkShell& shell, ShellOptions opts, const services::Bridge& bridge) : self(shell), core(shell, std::move(opts), bridge) {}

  GtkShell& self;
  ShellCore core;
  // One web context is shared by every window, so all pages use the same data directories and the
  // registered scheme.
  WebKitWebContext* web_context = nullptr;
  GdkPixbuf* icon = nullptr;
  std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> windows;
  // Lets the first automation request take over the already open main window, but only once.
  bool main_handed_to_automation = false;
  int window_counter = 0;
  int exit_code = 0;
  bool restart_requested = false;
  GMainLoop* loop = nullptr;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<TrayIcon> tray;
  bool notify_ready = false;

  const ShellOptions& options() const { return core.options(); }

  // The window goes into the map before its saved geometry for this label is applied against the
  // current monitors. Then the start page is loaded and the window is shown and raised. The
  // destroy callback removes the map entry when GTK destroys the window.
  GtkAppWindow& create_window(std::string label) {
    GtkWindowSetup setup{core, web_context, icon, options().automation,
                         [this](const Window& w) { forget_window(&w); }};
    auto w = std::make_unique<GtkAppWindow>(setup, label);
    auto& ref = *w;
    windows[label] = std::move(w);
    if (auto plan = core.restore_plan(label, monitor_rects())) ref.apply(*plan);
    ref.load(std::string(config::start_page));
    gtk_widget_show_all(GTK_WIDGET(ref.gtk_window()));
    gtk_window_present(ref.gtk_window());
    return ref;
  }

  void forget_window(const Window* w) {
    for (auto it = windows.begin(); it != windows.end(); ++it)
      if (it->second.get() == w) {
        // Releasing before erase keeps the map from deleting an object that is still being torn
        // down.
        it->second.release();  // the GTK window owns itself; this runs from its destroy handler
        windows.erase(it);
        return;
      }
  }

  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // ShellCore maps the request URI to an asset. Its log lines go to the "vanoku" domain at debug
    // level.
    auto asset = impl->core.page_request(webkit_uri_scheme_request_get_uri(request), [](const std::string& line) {
      g_log("vanoku", G_LOG_LEVEL_DEBUG, "%s", line.c_str());
    });
    if (!asset) {
      g_warning("asset not found: %s", webkit_uri_scheme_request_get_path(request));
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = asset->bytes.size();
    // The asset bytes move into a heap string that the GBytes points at without copying. The free
    // function deletes the string when the last reference to the bytes is dropped.
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* data_bytes = g_bytes_new_with_free_func(bytes->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data_bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The local references are dropped only after the request has been finished with the response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data_bytes);
  }

  static GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    auto main = impl->windows.find(config::main_window);
    if (!impl->main_handed_to_automation && main != impl->windows.end()) {
      impl->main_handed_to_automation = true;
      return GTK_WIDGET(main->second->view());
    }
    // Later automation requests get new windows labelled "window-automation-1",
    // "window-automation-2", and so on.
    auto& w = impl->create_window("window-automation-" + std::to_string(++impl->window_counter));
    return GTK_WIDGET(w.view());
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::product_name).c_str());
    webkit_application_info_set_version(info, 26, 6, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The same Impl pointer is passed on, so create-web-view requests reach
    // on_automation_create_view with it.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }
};

// ------------------------------------------------------------------ the shell

GtkWindow* gtk_window_of(Window& window) { return static_cast<GtkAppWindow&>(window).gtk_window(); }

GtkShell::GtkShell(ShellOptions options, const services::Bridge& bridge)
    : impl_(std::make_unique<Impl>(*this, std::move(options), bridge)) {}

GtkShell::~GtkShell() = default;

Window* GtkShell::window(std::string_view label) {
  auto it = impl_->windows.find(label);
  // Returns nullptr for an unknown label, so callers such as the updater's event delivery must
  // check it.
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> GtkShell::windows() {
  std::vector<Window*> all;
  for (auto& [label, w] : impl_->windows) all.push_back(w.get());
  return all;
}

void GtkShell::exit(int code) {
  impl_->exit_code = code;
  // Before the loop exists only the code is stored. Once running, quitting makes run go through
  // its exit path and return this code.
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

void GtkShell::restart() {
  // The flag is only recorded here; restart_requested reports it after run has returned.
  impl_->restart_requested = true;
  exit(0);
}

bool GtkShell::open_uri(const std::string& uri) {
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) {
    g_warning("cannot open %s: %s", uri.c_str(), error->message);
    g_error_free(error);
  }
  return ok;
}

// Asks the notification server for its information, without blocking the main thread: a server
// that does not answer within five seconds counts as none.
void GtkShell::check_notifications(std::function<void(bool available)> answer) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // With no session bus, the answer is false at once, before any call is made.
  if (!bus) return answer(false);
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The boxed answer is freed once it has run. An error, a missing server and a timeout all
        // give a null result and so the answer false.
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        GVariant* info = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (info) g_variant_unref(info);
        (*answer)(info != nullptr);
      },
      new std::function<void(bool)>(std::move(answer)));
  g_object_unref(bus);
}

bool GtkShell::notify(const std::string& title, const std::string& body) {
  // notify_init is tried on the first call and tried again on each later call for as long as it
  // keeps failing.
  if (!impl_->notify_ready) impl_->notify_ready = notify_init(std::string(config::product_name).c_str());
  if (!impl_->notify_ready) return false;
  // An empty body is passed as null, so the notification shows only its title.
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), "vanoku");
  GError* error = nullptr;
  gboolean ok = notify_notification_show(n, &error);
  if (error) g_error_free(error);
  g_object_unref(n);
  return ok;
}

bool GtkShell::open_window(const std::string& label, const std::string& path) {
  // A label already in use is refused without touching the open window.
  if (impl_->windows.contains(label)) return false;
  auto& w = impl_->create_window(label);
  gtk_window_set_position(w.gtk_window(), GTK_WIN_POS_CENTER);
  // create_window has already loaded the start page; this replaces it with page_origin + path,
  // e.g. path "/settings".
  w.load(std::string(config::page_origin) + path);
  return true;
}

void GtkShell::post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // With a null context this targets the default main context. GLib runs the task directly if the
  // calling thread already owns that context, and otherwise queues it once at default priority.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::create_tray() {
  // Tray menu choices and clicks are forwarded to ShellCore, which decides what they do.
  impl_->tray = std::make_unique<TrayIcon>(
      impl_->icon, impl_->options().dirs.runtime, [this](std::string_view id) { impl_->core.tray_menu(id); },
      [this](bool left, bool released) { impl_->core.tray_click(left, released); });
}

// The setup order matters. Window states are loaded before any window is created so restore_plan
// has data. The data and cache directories are created before the WebKit data manager uses them.
// The scheme is registered before the main window loads its first page. core.set_up runs only once
// the main window exists. Its error, or a missing display, throws out of run before the loop
// starts.
int GtkShell::run(const Context& context) {
  auto& impl = *impl_;
  impl.core.set_context(&context);

  // argc is zero and argv null, so GTK parses no command-line options of its own.
  int argc = 0;
  if (!gtk_init_check(&argc, nullptr)) throw std::runtime_error("cannot open the display");

  impl.core.load_window_states();

  impl.single_instance = std::make_unique<SingleInstance>(
      impl.options().dirs.runtime, impl.options().instance_socket,
      [this](const std::vector<std::string>& args, const std::string& cwd) { impl_->core.second_launch(args, cwd); });
  // Failing to listen is not fatal; the program keeps running without taking over later launches.
  if (!impl.single_instance->listen()) g_warning("single instance: cannot listen; a second launch opens a second window");

  impl.icon = load_window_icon();
  gtk_window_set_default_icon(impl.icon);

  g_mkdir_with_parents(impl.options().dirs.data.c_str(), 0700);
  g_mkdir_with_parents(impl.options().dirs.cache.c_str(), 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", impl.options().dirs.data.c_str(), "base-cache-directory", impl.options().dirs.cache.c_str(),
      nullptr);
  impl.web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(config::asset_scheme);
  webkit_web_context_register_uri_scheme(impl.web_context, scheme.c_str(), &Impl::on_app_request, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
  // The asset scheme is treated as secure and CORS-enabled, so pages served from it are not
  // blocked as an insecure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (impl.options().automation) {
    webkit_web_context_set_automation_allowed(impl.web_context, TRUE);
    g_signal_connect(impl.web_context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &impl);
  }

  impl.create_window(std::string(config::main_window));

  if (auto error = impl.core.set_up()) throw std::runtime_error(*error);

  impl.loop = g_main_loop_new(nullptr, FALSE);
  // Ending the process from the terminal runs the same exit path as Quit.
  for (int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(signal, [](gpointer self) -> gboolean {
      static_cast<GtkShell*>(self)->exit(0);
      // Returning G_SOURCE_CONTINUE keeps the handler installed, so a repeated signal calls exit
      // again.
      return G_SOURCE_CONTINUE;
    }, this);
  g_main_loop_run(impl.loop);

  // Exit path: record every window once more and write the state file.
  impl.core.save_window_states();
  impl.tray.reset();
  impl.single_instance.reset();
  while (!impl.windows.empty()) gtk_widget_destroy(GTK_WIDGET(impl.windows.begin()->second->gtk_window()));
  g_main_loop_unref(impl.loop);
  // Clearing the pointer makes a later exit() only store its code.
  impl.loop = nullptr;
  if (impl.notify_ready) notify_uninit();

  return impl.exit_code;
}

bool GtkShell::restart_requested() const { return impl_->restart_requested; }

namespace {

// The program as it was started, read before anything can replace it: after an update has swapped
// the install directory, the restart runs the new program from the same path with the same flags
// (deep links are not handed over twice).
struct Launch {
  std::string program = "/proc/self/exe";
  std::vector<std::string> flags;
};

// Built during static initialization, before main runs. If read_symlink fails, program stays
// "/proc/self/exe".
const Launch started = [] {
  Launch l;
  std::error_code ec;
  if (auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) l.program = exe.string();
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  for (bool first = true; std::getline(cmdline, arg, '\0'); first = false)
    if (!first && arg.starts_with("--")) l.flags.push_back(arg);
  return l;
}();

}  // namespace

void GtkShell::exec_again() {
  // argv is the program path followed by the saved flags and a null terminator, as execv needs.
  std::vector<char*> argv{const_cast<char*>(started.program.c_str())};
  for (const auto& flag : started.flags) argv.push_back(const_cast<char*>(flag.c_str()));
  argv.push_back(nullptr);
  execv(started.program.c_str(), argv.data());
  // execv returns only on failure. _Exit then ends the process without running destructors or
  // atexit handlers.
  std::fprintf(stderr, "restart failed\n");
  std::_Exit(101);
}

bool hand_over_to_running_instance(ShellOptions& options) {
  auto claim = SingleInstance::claim(options.dirs.runtime, options.arguments, options.working_directory);
  // The listening descriptor is stored in the options, so the SingleInstance created later in run
  // can use it.
  options.instance_socket = claim.listening_fd;
  // True means another instance took the arguments and working directory, and this process should
  // not start its own shell.
  return claim.handed_over;
}

}  // namespace vanoku::shell
