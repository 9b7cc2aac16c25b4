// The tray icon through libayatana-appindicator: the item registers with the desktop's
// StatusNotifierWatcher and exports its menu; without a watcher the library falls back to an
// XEmbed icon of its own.
//
// The library tells its program only of menu choices. Clicks on the icon reach the item as D-Bus
// calls from the panel: Activate (left), SecondaryActivate (middle), ContextMenu (right), each
// made once the button is released; the tray watches its connection for them and hands them to
// the icon handler, while the library still answers them. Double clicks, the button going down
// and the pointer's movements stay with the panel: no panel tells an item of them.

#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cctype>

#include "app_backend.hpp"
#include "icon.hpp"
#include "main_thread.hpp"
#include "runtime_dir.hpp"

namespace platform::gtk {
namespace {

struct MenuLink {
  std::weak_ptr<GtkAppBackend> app;
  std::shared_ptr<TrayMenuHandler> handler;
  std::string id;
};

struct IconLink {
  std::weak_ptr<GtkAppBackend> app;
  TrayIconHandler handler;
  std::string object_path;
};

// Runs on GDBus's own thread for every message of the connection; lets each one through.
GDBusMessage* watch_icon_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                               gpointer data) {
  auto* link = static_cast<IconLink*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), link->object_path.c_str()) != 0) {
    return message;
  }
  std::string_view member = g_dbus_message_get_member(message);
  std::optional<MouseButton> button;
  if (member == "Activate") button = MouseButton::left;
  if (member == "SecondaryActivate") button = MouseButton::middle;
  if (member == "ContextMenu") button = MouseButton::right;
  if (button) {
    TrayIconEvent event{TrayIconEventKind::click, *button, MouseButtonState::up};
    main_thread::post([app = link->app, handler = link->handler, event] {
      if (auto owner = app.lock(); owner && handler) handler(AppHandle(owner), event);
    });
  }
  return message;
}

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// How long a watcher may take to register the item before the indicator is made again, and how
// many times it is: a watcher that refuses the item is not asked for ever.
constexpr unsigned registration_wait_seconds = 3;
constexpr int most_remakes = 3;

// Indicator ids become parts of a D-Bus object path.
std::string indicator_id(std::string_view identifier, unsigned number) {
  std::string id;
  for (char c : identifier) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return id + "_tray_" + std::to_string(number);
}

// The indicator takes its icon by file name only.
Result<std::filesystem::path> write_icon_file(const Image& image, std::string_view identifier,
                                              unsigned number) {
  auto pixbuf = pixbuf_from_image(image);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  auto folder = runtime_dir(identifier);
  if (!folder) return std::unexpected(folder.error());
  auto path = *folder / (std::string(identifier) + "-tray-" + std::to_string(::getpid()) + "-" +
                         std::to_string(number) + ".png");
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf->get(), path.c_str(), "png", &error, nullptr)) {
    return fail(ErrorKind::other, "cannot write the tray icon " + path.string() + ": " +
                                      (error ? error->message : "unknown error"));
  }
  return path;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const std::shared_ptr<GtkAppBackend>& app,
                                           TrayIconSettings settings, unsigned number) {
  const auto& config = app->context().config;
  std::unique_ptr<Tray> tray(new Tray);

  tray->menu_ = retain(gtk_menu_new());
  auto menu_handler = std::make_shared<TrayMenuHandler>(std::move(settings.on_menu_event));
  for (const MenuItem& item : settings.menu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    connect(
        widget, "activate",
        +[](GtkMenuItem*, MenuLink* link) {
          auto owner = link->app.lock();
          if (owner && *link->handler) (*link->handler)(AppHandle(owner), {link->id});
        },
        MenuLink{app, menu_handler, item.id});
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), widget);
    gtk_widget_show(widget);
  }

  if (settings.icon) {
    auto file = write_icon_file(settings.icon->image(), config.identifier, number);
    if (!file) return std::unexpected(file.error());
    tray->icon_file_ = *file;
    tray->icon_name_ = file->string();
  }
  tray->id_ = indicator_id(config.identifier, number);
  if (config.product_name) tray->title_ = *config.product_name;

  // The library exports the item on the session bus's shared connection, under this path.
  tray->bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  tray->make_indicator();
  if (!tray->indicator_) return fail(ErrorKind::other, "the tray indicator cannot be created");
  if (tray->bus_) {
    tray->bus_filter_ = g_dbus_connection_add_filter(
        tray->bus_.get(), watch_icon_calls,
        new IconLink{app, std::move(settings.on_icon_event),
                     "/org/ayatana/NotificationItem/" + tray->id_},
        [](gpointer data) { delete static_cast<IconLink*>(data); });
    // The library (0.5) asks for the watcher's proxy on the connection it is still fetching: when
    // the watcher's name is found first, as on a busy start, the item never registers. The tray
    // keeps an eye on the watcher itself and makes the indicator again in that case.
    Tray* self = tray.get();
    tray->watcher_watch_ = g_bus_watch_name_on_connection(
        tray->bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, gpointer data) {
          static_cast<Tray*>(data)->on_watcher(true);
        },
        +[](GDBusConnection*, const char*, gpointer data) {
          static_cast<Tray*>(data)->on_watcher(false);
        },
        self, nullptr);
  }
  return tray;
}

void Tray::make_indicator() {
  if (indicator_) {
    g_signal_handlers_disconnect_by_data(indicator_.get(), this);
    // The library's failed watcher lookup keeps a reference of its own for good; disposing
    // takes the item and its menu off the bus all the same.
    g_object_run_dispose(G_OBJECT(indicator_.get()));
  }
  indicator_.reset();
  registered_ = false;
  indicator_ = adopt(app_indicator_new(id_.c_str(), icon_name_.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!indicator_) return;
  AppIndicator* indicator = indicator_.get();
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     static_cast<Tray*>(data)->on_registered(connected);
                   }),
                   this);
  if (!title_.empty()) app_indicator_set_title(indicator, title_.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu_.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

void Tray::on_watcher(bool present) {
  watcher_present_ = present;
  if (present && !registered_) check_registration_later();
}

void Tray::on_registered(bool registered) {
  registered_ = registered;
  if (registered) remakes_ = 0;
}

void Tray::check_registration_later() {
  if (registration_check_ != 0) return;
  registration_check_ = g_timeout_add_seconds(
      registration_wait_seconds,
      +[](gpointer data) -> gboolean {
        auto* tray = static_cast<Tray*>(data);
        tray->registration_check_ = 0;
        if (!tray->watcher_present_ || tray->registered_ || tray->remakes_ >= most_remakes) {
          return G_SOURCE_REMOVE;
        }
        ++tray->remakes_;
        tray->make_indicator();
        tray->check_registration_later();
        return G_SOURCE_REMOVE;
      },
      this);
}

Tray::~Tray() {
  if (registration_check_ != 0) g_source_remove(registration_check_);
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (indicator_) g_signal_handlers_disconnect_by_data(indicator_.get(), this);
  if (bus_filter_) g_dbus_connection_remove_filter(bus_.get(), bus_filter_);
  if (!icon_file_.empty()) ::unlink(icon_file_.c_str());
}

}  // namespace platform::gtk
