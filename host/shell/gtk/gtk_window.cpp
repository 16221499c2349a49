#include "shell/gtk/gtk_window.hpp"

#include "config/app_config.hpp"
#include "config/capabilities.hpp"
#include "services/services.hpp"

#include <boost/json.hpp>

#include <algorithm>

namespace vanoku::shell {
namespace json = boost::json;

// Every handler gets this as user data, so the object must live as long as the GtkWindow;
// on_destroy ends both together.
GtkAppWindow::GtkAppWindow(const GtkWindowSetup& setup, std::string label)
    : core_(setup.core), on_destroyed_(setup.on_destroyed), label_(std::move(label)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(config::window_title).c_str());
  // The window starts without a title bar; apply() sets decoration from the restore plan.
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, config::initial_width, config::initial_height);
  GdkGeometry geometry{};
  geometry.min_width = config::min_width;
  geometry.min_height = config::min_height;
  // Only the minimum-size fields count, because GDK_HINT_MIN_SIZE is the only hint flag given.
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (setup.icon) gtk_window_set_icon(window_, setup.icon);
  gtk_window_set_role(window_, label_.c_str());

  content_ = webkit_user_content_manager_new();
  // The "::vanoku" detail limits this handler to messages posted to the handler name registered on
  // the next line.
  g_signal_connect(content_, "script-message-with-reply-received::vanoku", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vanoku", nullptr);
  static const gchar* local_pages[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      core_.context()->page_scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, local_pages, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The content manager keeps its own reference to the script, so the local one is released here.
  webkit_user_script_unref(script);

  // web-context and user-content-manager are construct-only properties, which is why the view is
  // made through g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.web_context, "user-content-manager",
                                       content_, "is-controlled-by-automation", setup.automation ? TRUE : FALSE, nullptr));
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

// Runs from on_destroy; a pending idle source is removed so its callback never reaches a deleted
// object, and content_, which this class created, is released here.
GtkAppWindow::~GtkAppWindow() {
  if (change_source_) g_source_remove(change_source_);
  g_object_unref(content_);
}

// Example: a window of 800x600 logical pixels at scale 2 reports 1600x1200.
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

// Each monitor is scaled by its own factor, in 64-bit so products cannot overflow; a monitor at x
// 1920, width 1280 and scale 2 becomes x 3840, width 2560. Without a display the list is empty.
std::vector<app::Rect> monitor_rects() {
  std::vector<app::Rect> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const int s = gdk_monitor_get_scale_factor(m);
    monitors.push_back({std::int64_t{r.x} * s, std::int64_t{r.y} * s, std::int64_t{r.width} * s, std::int64_t{r.height} * s});
  }
  return monitors;
}

// Inverse of inner_size and outer_position: a planned width of 1600 at scale 2 resizes to 800. The
// scale is kept at least 1 so the division is defined; size is applied only when both sides are
// positive, position only when present.
void GtkAppWindow::apply(const app::RestorePlan& plan) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  if (plan.width > 0 && plan.height > 0)
    gtk_window_resize(window_, static_cast<int>(plan.width) / scale, static_cast<int>(plan.height) / scale);
  if (plan.position) gtk_window_move(window_, plan.position->first / scale, plan.position->second / scale);
  gtk_window_set_decorated(window_, plan.decorated);
  if (plan.maximized) gtk_window_maximize(window_);
  if (plan.fullscreen) gtk_window_fullscreen(window_);
}

// A move starts only while the primary button is down; the pointer is read against the root window
// because begin_move_drag takes root coordinates. False when no pointer exists, the window is not
// realized or the button is up.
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

// run_dialog shows the print dialog over this window and returns when it closes, after which the
// operation is released.
void GtkAppWindow::print() {
  WebKitPrintOperation* op = webkit_print_operation_new(view_);
  webkit_print_operation_run_dialog(op, window_);
  g_object_unref(op);
}

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  // Only finished loads reach the core; earlier load stages are ignored.
  if (event == WEBKIT_LOAD_FINISHED) self->core_.page_loaded(*self);
}

// The event name is serialized as a JSON string so quotes are escaped, and the guard makes the
// call a no-op before the page scripts define __VANOKU__; "focus" with {"a":1} becomes
// window.__VANOKU__ && window.__VANOKU__.__emit("focus", {"a":1}); and the result is ignored.
void GtkAppWindow::emit(std::string_view event, const json::value& payload) {
  std::string script = "window.__VANOKU__ && window.__VANOKU__.__emit(" + json::serialize(json::value(event)) + ", " +
                       json::serialize(payload) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The with-reply message API answers the frame that asked (replies made by evaluating script would
// reach only the main frame).
gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  // The core may answer later, so the reply and the JS context are referenced here and released
  // inside the answer callback, which must therefore run once; returning TRUE tells WebKit the
  // reply will come.
  auto* self = static_cast<GtkAppWindow*>(data);
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  // Before any load the URI is null and the core receives an empty string.
  const char* uri = webkit_web_view_get_uri(self->view_);
  self->core_.page_message(*self, uri ? uri : "", message, [reply, js](std::string answer_text) {
    JSCValue* answer = jsc_value_new_string(js, answer_text.c_str());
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
  // Only navigation and new-window decisions are judged here; others keep WebKit's default by
  // returning FALSE.
  auto* self = static_cast<GtkAppWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A new window never opens in the app: the address goes to the system only after a user gesture
  // and when opener_allows accepts it, and the request is ignored either way.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (webkit_navigation_action_is_user_gesture(action) && services::opener_allows(uri)) self->core_.shell().open_uri(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // file: navigations are refused; all other navigations get the default decision.
  if (g_str_has_prefix(uri.c_str(), "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean GtkAppWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  // Allowed only when the current page is local for the app capability and the request is media,
  // device info, geolocation or clipboard; everything else, including a view with no URI yet, is
  // denied, and TRUE marks the request as decided.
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

// Moves and resizes come in bursts: the core hears of them once the burst is over.
void GtkAppWindow::changed_soon() {
  // A nonzero id means an idle callback is already pending, so further events in the burst add
  // nothing; the id is cleared before window_changed so that call may schedule again.
  if (change_source_) return;
  change_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkAppWindow*>(data);
        self->change_source_ = 0;
        self->core_.window_changed(*self);
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean GtkAppWindow::on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  // Stored because is_minimized and is_fullscreen read these flags.
  self->state_ = event->new_window_state;
  self->changed_soon();
  // FALSE lets GTK carry on with its default handling.
  return FALSE;
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkAppWindow*>(data)->changed_soon();
  return FALSE;
}

// TRUE stops GTK from destroying the window; whether it closes is left to close_requested.
gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  self->core_.close_requested(*self);
  return TRUE;
}

// A close asked by the page destroys the window directly, without close_requested.
void GtkAppWindow::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(self->window_));
}

// Core first, then the owner's callback, then deletion; no member may be used after this.
void GtkAppWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkAppWindow*>(data);
  self->core_.window_destroyed(*self);
  if (self->on_destroyed_) self->on_destroyed_(*self);
  delete self;
}

}  // namespace vanoku::shell
