/*
 * Builds the program's tray icon and its menu from the app's tray menu table, then shows it in one
 * of two ways. When a StatusNotifierWatcher owns its name on the session bus, it becomes an app
 * indicator that reads its icon from a PNG written to the runtime directory; otherwise it becomes
 * a GtkStatusIcon drawn from the pixbuf. Menu activations call on_menu_ with the item's id, and
 * button presses and releases on the status icon call on_click_. Both handlers get this object as
 * signal data, so it must stay at one address while the icon exists.
 */
#include "shell/gtk/tray_icon.hpp"

#include "app/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <stdexcept>

namespace vanoku::shell {
namespace {

// Asks the bus daemon synchronously, waiting at most 2000 ms, whether the watcher name has an
// owner. No session bus, a failed or timed-out call, or an unowned name all give false, which
// selects the status-icon path.
bool status_notifier_watcher_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

TrayIcon::TrayIcon(GdkPixbuf* icon, const std::string& runtime_dir, MenuHandler on_menu, ClickHandler on_click)
    : on_menu_(std::move(on_menu)), on_click_(std::move(on_click)) {
  if (!icon) throw std::runtime_error("the tray icon needs the default window icon");
  menu_ = gtk_menu_new();
  if (!menu_) throw std::runtime_error("cannot create the tray menu");
  // The sink takes the floating reference, so this object owns the menu until the destructor
  // destroys it and drops the reference.
  g_object_ref_sink(menu_);
  for (const auto& item : app::tray_menu) {
    GtkWidget* entry;
    // An entry with an empty id becomes a separator with no handler.
    if (item.id.empty()) {
      entry = gtk_separator_menu_item_new();
    } else {
      entry = gtk_menu_item_new_with_label(std::string(item.label).c_str());
      // Each item carries its id's pointer, so one activate callback serves every entry and reads
      // back which one was chosen.
      g_object_set_data(G_OBJECT(entry), "vanoku-id", const_cast<char*>(item.id.data()));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                         auto* tray = static_cast<TrayIcon*>(self);
                         tray->on_menu_(static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vanoku-id")));
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);

  const std::string tooltip(app::tray_tooltip);
  if (status_notifier_watcher_running()) {
    // The indicator names its icon by file: written beside the instance socket.
    const std::string icon_path = runtime_dir + "/vanoku-tray.png";
    // The directory may not exist yet. A failed save throws rather than leaving the indicator
    // without an icon.
    g_mkdir_with_parents(runtime_dir.c_str(), 0700);
    if (!gdk_pixbuf_save(icon, icon_path.c_str(), "png", nullptr, nullptr))
      throw std::runtime_error("cannot write the tray icon");
    AppIndicator* indicator = app_indicator_new("com.vanoku.app", icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = indicator;
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(icon);
  gtk_status_icon_set_tooltip_text(status, tooltip.c_str());
  gtk_status_icon_set_title(status, tooltip.c_str());
  // The menu opens on a right click only; a left click is the click handler's.
  g_signal_connect(status, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     gtk_menu_popup_at_pointer(GTK_MENU(static_cast<TrayIcon*>(self)->menu_), nullptr);
                   }),
                   this);
  // Only single presses and releases reach the handler. Returning FALSE lets GTK go on with its
  // own handling, such as emitting popup-menu on a right click.
  auto on_button = +[](GtkStatusIcon*, GdkEventButton* event, gpointer self) -> gboolean {
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)
      static_cast<TrayIcon*>(self)->on_click_(event->button == GDK_BUTTON_PRIMARY, event->type == GDK_BUTTON_RELEASE);
    return FALSE;
  };
  g_signal_connect(status, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(status, "button-release-event", G_CALLBACK(on_button), this);
  G_GNUC_END_IGNORE_DEPRECATIONS
  status_icon_ = status;
}

// The constructor sets only one of indicator_ and status_icon_, depending on the path it took.
TrayIcon::~TrayIcon() {
  if (indicator_) g_object_unref(indicator_);
  if (status_icon_) g_object_unref(status_icon_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

}  // namespace vanoku::shell
