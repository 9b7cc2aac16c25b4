// The tray icon through libayatana-appindicator: the item registers with the desktop's
// StatusNotifierWatcher and exports its menu; without a watcher the library falls back to an
// XEmbed icon of its own.
//
// What an indicator tells its program: the chosen menu item, scrolling, and the middle click
// (the item's SecondaryActivate, which the library turns into the activation of one menu item).
// The host opens the menu on a left or right click itself and keeps those clicks, double clicks
// and the pointer's movements to itself. So the icon handler hears only the middle click, through
// a menu item that the menu never shows.

#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cctype>

#include "app_backend.hpp"
#include "icon.hpp"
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
  std::shared_ptr<TrayIconHandler> handler;
  TrayIconEvent event;
};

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
  GtkWidget* middle_click = gtk_menu_item_new_with_label("");
  connect(
      middle_click, "activate",
      +[](GtkMenuItem*, IconLink* link) {
        auto owner = link->app.lock();
        if (owner && *link->handler) (*link->handler)(AppHandle(owner), link->event);
      },
      IconLink{app, std::make_shared<TrayIconHandler>(std::move(settings.on_icon_event)),
               TrayIconEvent{TrayIconEventKind::click, MouseButton::middle,
                             MouseButtonState::up}});
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), middle_click);

  std::string icon_name;
  if (settings.icon) {
    auto file = write_icon_file(settings.icon->image(), config.identifier, number);
    if (!file) return std::unexpected(file.error());
    tray->icon_file_ = *file;
    icon_name = file->string();
  }
  tray->indicator_ = adopt(app_indicator_new(indicator_id(config.identifier, number).c_str(),
                                             icon_name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!tray->indicator_) return fail(ErrorKind::other, "the tray indicator cannot be created");
  AppIndicator* indicator = tray->indicator_.get();
  if (config.product_name) app_indicator_set_title(indicator, config.product_name->c_str());
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_.get()));
  app_indicator_set_secondary_activate_target(indicator, middle_click);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (!icon_file_.empty()) ::unlink(icon_file_.c_str());
}

}  // namespace platform::gtk
