// A window of the GTK shell: a GtkWindow holding a WebKitWebView on the private scheme. It maps the
// shell's window primitives onto GTK and reports its events to the platform-neutral ShellCore.
#pragma once

#include "shell/shell_core.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vanoku::shell {

// Shared by all windows of a shell; icon may be null, and automation marks each web view as
// controlled by automation.
struct GtkWindowSetup {
  ShellCore& core;
  WebKitWebContext* web_context;
  GdkPixbuf* icon;
  bool automation;
  // Called from the window's destroy handler, after which the window deletes itself.
  std::function<void(const Window&)> on_destroyed;
};

// Deletes itself in its destroy handler, so it must be created with new and ended through close()
// or GTK destruction, never deleted directly.
class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(const GtkWindowSetup& setup, std::string label);
  ~GtkAppWindow() override;

  const std::string& label() const override { return label_; }
  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void focus() override { gtk_window_present(window_); }
  void minimize() override { gtk_window_iconify(window_); }
  void maximize() override { gtk_window_maximize(window_); }
  void unmaximize() override { gtk_window_unmaximize(window_); }
  // Destroys at once, without the close_requested step that a delete-event takes.
  void close() override { gtk_widget_destroy(GTK_WIDGET(window_)); }
  void set_fullscreen(bool on) override { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); }
  bool start_drag() override;
  // Passed straight to WebKit as zoom level, where 1.0 is normal size.
  void set_zoom(double factor) override { webkit_web_view_set_zoom_level(view_, factor); }
  void print() override;

  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_focused() const override { return gtk_window_is_active(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  // Read from the last window-state-event, so false until the first one arrives.
  bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
  bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
  bool is_decorated() const override { return gtk_window_get_decorated(window_); }
  Size inner_size() const override;
  Position outer_position() const override;
  double scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  void emit(std::string_view event, const boost::json::value& payload) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  void load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }
  // Places the window as the window-state rules planned.
  void apply(const app::RestorePlan& plan);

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
  void changed_soon();

  ShellCore& core_;
  // May be empty; on_destroy checks before calling.
  std::function<void(const Window&)> on_destroyed_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // Updated only by on_state_event.
  GdkWindowState state_ = GdkWindowState(0);
  // Id of the idle source pending from changed_soon, 0 when none.
  guint change_source_ = 0;
};

// The monitors of the default display, in physical pixels.
std::vector<app::Rect> monitor_rects();

}  // namespace vanoku::shell
