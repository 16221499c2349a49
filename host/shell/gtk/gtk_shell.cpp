#include "shell/gtk/gtk_shell.hpp"

#include "app/files.hpp"
#include "config/app_config.hpp"
#include "config/asset_server.hpp"
#include "config/capabilities.hpp"
#include "services/services.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/tray_icon.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <unistd.h>

#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>


namespace vanoku::shell {
namespace json = boost::json;

extern "C" const unsigned char vanoku_window_icon_png[];
extern "C" const unsigned long vanoku_window_icon_png_size;

namespace {

std::string env_dir(const char* var, const std::string& fallback) {
  const char* v = g_getenv(var);
  return v && *v && g_path_is_absolute(v) ? std::string(v) : fallback;
}

GdkPixbuf* load_window_icon() {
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
  d.runtime = env_dir("XDG_RUNTIME_DIR", env_dir("XDG_CACHE_HOME", home + "/.cache")) + "/" + id;
  return d;
}

// ------------------------------------------------------------------ windows

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(GtkShell::Impl& shell, std::string label, bool automation);
  ~GtkAppWindow() override;

  const std::string& label() const override { return label_; }
  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void focus() override { gtk_window_present(window_); }
  void minimize() override { gtk_window_iconify(window_); }
  void maximize() override { gtk_window_maximize(window_); }
  void unmaximize() override { gtk_window_unmaximize(window_); }
  void close() override { gtk_widget_destroy(GTK_WIDGET(window_)); }
  void set_fullscreen(bool on) override { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); }
  bool start_drag() override;
  void set_zoom(double factor) override { webkit_web_view_set_zoom_level(view_, factor); }
  void print() override;

  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_focused() const override { return gtk_window_is_active(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
  bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
  Size inner_size() const override;
  Position outer_position() const override;
  double scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  void emit(std::string_view event, const json::value& payload) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  void load_start_page() { webkit_web_view_load_uri(view_, std::string(config::start_page).c_str()); }
  app::ObservedWindow observe() const;
  void restore(const app::WindowState& saved);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static gboolean on_state_event(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void track_soon();
  void report_resize();

  GtkShell::Impl& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GdkWindowState state_ = GdkWindowState(0);
  guint track_source_ = 0;
  std::optional<std::tuple<int, int, bool>> reported_;  // the size and maximised state the page last heard
  bool loaded_once_ = false;
};

struct GtkShell::Impl {
  Impl(GtkShell& shell, ShellOptions opts, const services::Bridge& b) : self(shell), options(std::move(opts)), bridge(b) {}

  GtkShell& self;
  ShellOptions options;
  const services::Bridge& bridge;
  const Context* context = nullptr;
  WebKitWebContext* web_context = nullptr;
  GdkPixbuf* icon = nullptr;
  std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> windows;
  bool main_handed_to_automation = false;
  int window_counter = 0;
  int exit_code = 0;
  bool restart_requested = false;
  bool running = false;
  GMainLoop* loop = nullptr;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<TrayIcon> tray;
  bool notify_ready = false;

  std::mutex states_mutex;
  app::WindowStates states;

  std::string state_file() const { return options.dirs.config + "/.window-state.json"; }

  void track(const GtkAppWindow& w) {
    std::lock_guard lock(states_mutex);
    auto& s = states[w.label()];
    s = app::track(s, w.observe());
  }

  GtkAppWindow& create_window(std::string label) {
    auto w = std::make_unique<GtkAppWindow>(*this, label, options.automation);
    auto& ref = *w;
    windows[label] = std::move(w);
    std::optional<app::WindowState> saved;
    {
      std::lock_guard lock(states_mutex);
      if (auto it = states.find(label); it != states.end()) saved = it->second;
    }
    if (saved) ref.restore(*saved);
    ref.load_start_page();
    gtk_widget_show_all(GTK_WIDGET(ref.gtk_window()));
    gtk_window_present(ref.gtk_window());
    return ref;
  }

  void forget_window(const GtkAppWindow* w) {
    for (auto it = windows.begin(); it != windows.end(); ++it)
      if (it->second.get() == w) {
        it->second.release();  // the GTK window owns itself; this runs from its destroy handler
        windows.erase(it);
        return;
      }
  }

  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);
    std::optional<config::ServedAsset> asset;
    if (local && impl->context && impl->context->assets)
      asset = config::serve_asset(*impl->context->assets, path,
                                  [](const std::string& line) { g_log("vanoku", G_LOG_LEVEL_DEBUG, "%s", line.c_str()); });
    if (!asset) {
      g_warning("asset not found: %s", path.c_str());
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = asset->bytes.size();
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
    auto& w = impl->create_window("window-automation-" + std::to_string(++impl->window_counter));
    return GTK_WIDGET(w.view());
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::product_name).c_str());
    webkit_application_info_set_version(info, 26, 6, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }
};

GtkAppWindow::GtkAppWindow(GtkShell::Impl& shell, std::string label, bool automation)
    : shell_(shell), label_(std::move(label)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(config::window_title).c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, config::initial_width, config::initial_height);
  GdkGeometry geometry{};
  geometry.min_width = config::min_width;
  geometry.min_height = config::min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (shell_.icon) gtk_window_set_icon(window_, shell_.icon);
  gtk_window_set_role(window_, label_.c_str());

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-with-reply-received::vanoku", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vanoku", nullptr);
  static const gchar* local_pages[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      shell_.context->page_scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, local_pages, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context, "user-content-manager",
                                       content_, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

GtkAppWindow::~GtkAppWindow() {
  if (track_source_) g_source_remove(track_source_);
  g_object_unref(content_);
}

Size GtkAppWindow::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {w * scale, h * scale};
}

Position GtkAppWindow::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {x * scale, y * scale};
}

app::ObservedWindow GtkAppWindow::observe() const {
  auto size = inner_size();
  auto pos = outer_position();
  return {{pos.x, pos.y, size.width, size.height},
          static_cast<std::uint32_t>(std::max(0, size.width)),
          static_cast<std::uint32_t>(std::max(0, size.height)),
          is_maximized(),
          is_minimized(),
          is_fullscreen(),
          is_visible(),
          static_cast<bool>(gtk_window_get_decorated(window_))};
}

void GtkAppWindow::restore(const app::WindowState& saved) {
  std::vector<app::Rect> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const int s = gdk_monitor_get_scale_factor(m);
    monitors.push_back({std::int64_t{r.x} * s, std::int64_t{r.y} * s, std::int64_t{r.width} * s, std::int64_t{r.height} * s});
  }
  auto plan = app::restore_plan(saved, monitors);
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  if (plan.width > 0 && plan.height > 0)
    gtk_window_resize(window_, static_cast<int>(plan.width) / scale, static_cast<int>(plan.height) / scale);
  if (plan.position) gtk_window_move(window_, plan.position->first / scale, plan.position->second / scale);
  gtk_window_set_decorated(window_, plan.decorated);
  if (plan.maximized) gtk_window_maximize(window_);
  if (plan.fullscreen) gtk_window_fullscreen(window_);
  // A window saved while hidden still opens visible: otherwise the program would start with
  // no window until the tray is used.
  std::lock_guard lock(shell_.states_mutex);
  shell_.states[label_] = saved;
}

bool GtkAppWindow::start_drag() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!pointer || !gdk_window) return false;
  GdkModifierType mask;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(gdk_get_default_root_window(), pointer, &x, &y, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return false;
  gtk_window_begin_move_drag(window_, 1, static_cast<int>(x), static_cast<int>(y), GDK_CURRENT_TIME);
  return true;
}

void GtkAppWindow::print() {
  WebKitPrintOperation* op = webkit_print_operation_new(view_);
  webkit_print_operation_run_dialog(op, window_);
  g_object_unref(op);
}

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  if (event != WEBKIT_LOAD_FINISHED || self->loaded_once_ || self->label_ != config::main_window) return;
  self->loaded_once_ = true;
  if (self->shell_.options.on_main_loaded) self->shell_.options.on_main_loaded(self->shell_.self, *self);
}

void GtkAppWindow::emit(std::string_view event, const json::value& payload) {
  std::string script = "window.__VANOKU__ && window.__VANOKU__.__emit(" + json::serialize(json::value(event)) + ", " +
                       json::serialize(payload) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  const char* uri = webkit_web_view_get_uri(self->view_);
  self->shell_.bridge.handle(message, self->shell_.self, *self, uri ? uri : "", [reply, js](services::Outcome outcome) {
    auto text = outcome.to_json();
    JSCValue* answer = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

// A file dropped on the window reaches the page as drag-and-drop events; when the page does
// not take it, the web view must not navigate to the file. New windows for web, mail and
// phone addresses open in the system's programs.
gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (webkit_navigation_action_is_user_gesture(action) && services::opener_allows(uri)) self->shell_.self.open_uri(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (g_str_has_prefix(uri.c_str(), "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean GtkAppWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  const char* uri = webkit_web_view_get_uri(self->view_);
  const bool local = uri && config::page_is_local(config::app_capability(), uri);
  const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) ||
                     WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
  if (local && media)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void GtkAppWindow::track_soon() {
  if (track_source_) return;
  track_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkAppWindow*>(data);
        self->track_source_ = 0;
        self->shell_.track(*self);
        self->report_resize();
        return G_SOURCE_REMOVE;
      },
      this);
}

// The page hears "resized" with the inner size (physical pixels) and whether the window is
// maximised, once per change of either; the title bar keeps its maximise button from it.
void GtkAppWindow::report_resize() {
  if (!is_visible()) return;
  const auto size = inner_size();
  const std::tuple<int, int, bool> now{size.width, size.height, is_maximized()};
  if (reported_ == now) return;
  reported_ = now;
  emit("resized", json::object{{"width", size.width}, {"height", size.height}, {"maximized", std::get<2>(now)}});
}

gboolean GtkAppWindow::on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  self->state_ = event->new_window_state;
  self->track_soon();
  return FALSE;
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkAppWindow*>(data)->track_soon();
  return FALSE;
}

// Closing a window hides it; the page hears "close-requested" and the program keeps running
// in the tray until Quit.
gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  self->shell_.track(*self);
  self->hide();
  self->shell_.track(*self);
  self->emit("close-requested", nullptr);
  return TRUE;
}

void GtkAppWindow::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(self->window_));
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  self->shell_.track(*self);
  auto& shell = self->shell_;
  shell.forget_window(self);
  delete self;
}

// ------------------------------------------------------------------ the shell

GtkWindow* gtk_window_of(Window& window) { return static_cast<GtkAppWindow&>(window).gtk_window(); }

GtkShell::GtkShell(ShellOptions options, const services::Bridge& bridge)
    : impl_(std::make_unique<Impl>(*this, std::move(options), bridge)) {}

GtkShell::~GtkShell() = default;

Window* GtkShell::window(std::string_view label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> GtkShell::windows() {
  std::vector<Window*> all;
  for (auto& [label, w] : impl_->windows) all.push_back(w.get());
  return all;
}

void GtkShell::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

void GtkShell::restart() {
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
  if (!bus) return answer(false);
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        GVariant* info = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (info) g_variant_unref(info);
        (*answer)(info != nullptr);
      },
      new std::function<void(bool)>(std::move(answer)));
  g_object_unref(bus);
}

bool GtkShell::notify(const std::string& title, const std::string& body) {
  if (!impl_->notify_ready) impl_->notify_ready = notify_init(std::string(config::product_name).c_str());
  if (!impl_->notify_ready) return false;
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), "vanoku");
  GError* error = nullptr;
  gboolean ok = notify_notification_show(n, &error);
  if (error) g_error_free(error);
  g_object_unref(n);
  return ok;
}

bool GtkShell::open_window(const std::string& label, const std::string& path) {
  if (impl_->windows.contains(label)) return false;
  auto& w = impl_->create_window(label);
  gtk_window_set_position(w.gtk_window(), GTK_WIN_POS_CENTER);
  webkit_web_view_load_uri(w.view(), (std::string(config::page_origin) + path).c_str());
  return true;
}

void GtkShell::post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::create_tray() {
  impl_->tray = std::make_unique<TrayIcon>(
      impl_->icon, impl_->options.dirs.runtime,
      [this](std::string_view id) {
        if (impl_->options.on_tray_menu) impl_->options.on_tray_menu(*this, id);
      },
      [this](bool left, bool released) {
        if (impl_->options.on_tray_click) impl_->options.on_tray_click(*this, left, released);
      });
}

int GtkShell::run(const Context& context) {
  auto& impl = *impl_;
  impl.context = &context;

  int argc = 0;
  if (!gtk_init_check(&argc, nullptr)) throw std::runtime_error("cannot open the display");

  // Window state: loaded once at start.
  if (auto saved = app::load_window_states(impl.state_file())) impl.states = std::move(*saved);

  impl.single_instance = std::make_unique<SingleInstance>(
      impl.options.dirs.runtime, impl.options.instance_socket, [this](const std::vector<std::string>& args, const std::string& cwd) {
        if (impl_->options.on_second_launch) impl_->options.on_second_launch(*this, args, cwd);
      });
  if (!impl.single_instance->listen()) g_warning("single instance: cannot listen; a second launch opens a second window");

  impl.icon = load_window_icon();
  gtk_window_set_default_icon(impl.icon);

  g_mkdir_with_parents(impl.options.dirs.data.c_str(), 0700);
  g_mkdir_with_parents(impl.options.dirs.cache.c_str(), 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", impl.options.dirs.data.c_str(), "base-cache-directory", impl.options.dirs.cache.c_str(),
      nullptr);
  impl.web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(config::asset_scheme);
  webkit_web_context_register_uri_scheme(impl.web_context, scheme.c_str(), &Impl::on_app_request, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (impl.options.automation) {
    webkit_web_context_set_automation_allowed(impl.web_context, TRUE);
    g_signal_connect(impl.web_context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &impl);
  }

  impl.create_window(std::string(config::main_window));

  if (impl.options.setup)
    if (auto error = impl.options.setup(*this)) throw std::runtime_error(*error);

  impl.loop = g_main_loop_new(nullptr, FALSE);
  // Ending the process from the terminal runs the same exit path as Quit.
  for (int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(signal, [](gpointer self) -> gboolean {
      static_cast<GtkShell*>(self)->exit(0);
      return G_SOURCE_CONTINUE;
    }, this);
  impl.running = true;
  g_main_loop_run(impl.loop);
  impl.running = false;

  // Exit path: record every window once more and write the state file.
  for (auto& [label, w] : impl.windows)
    if (w->is_visible()) impl.track(*w);
  {
    std::lock_guard lock(impl.states_mutex);
    app::save_window_states(impl.state_file(), impl.states);
  }
  impl.tray.reset();
  impl.single_instance.reset();
  while (!impl.windows.empty()) gtk_widget_destroy(GTK_WIDGET(impl.windows.begin()->second->gtk_window()));
  g_main_loop_unref(impl.loop);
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
  std::vector<char*> argv{const_cast<char*>(started.program.c_str())};
  for (const auto& flag : started.flags) argv.push_back(const_cast<char*>(flag.c_str()));
  argv.push_back(nullptr);
  execv(started.program.c_str(), argv.data());
  std::fprintf(stderr, "restart failed\n");
  std::_Exit(101);
}

bool hand_over_to_running_instance(ShellOptions& options) {
  auto claim = SingleInstance::claim(options.dirs.runtime, options.arguments, options.working_directory);
  options.instance_socket = claim.listening_fd;
  return claim.handed_over;
}

}  // namespace vanoku::shell
