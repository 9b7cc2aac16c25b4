#pragma once
// The tray icon: a StatusNotifierItem with its menu exported over D-Bus (libayatana-appindicator).

#include <filesystem>
#include <memory>
#include <string>

#include "gobject.hpp"
#include "platform/app.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;
typedef struct _GDBusConnection GDBusConnection;

namespace platform::gtk {

class GtkAppBackend;

class Tray {
 public:
  // Event-loop thread only. `number` keeps the ids of one program's trays apart.
  static Result<std::unique_ptr<Tray>> create(const std::shared_ptr<GtkAppBackend>& app,
                                              TrayIconSettings settings, unsigned number);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  // Makes the indicator (again: the one before is dropped first, which unregisters its item).
  void make_indicator();
  void on_watcher(bool present);
  void on_registered(bool registered);
  void check_registration_later();

  std::string id_;
  std::string icon_name_;
  std::string title_;
  Ref<AppIndicator> indicator_;
  Ref<GtkWidget> menu_;
  Ref<GDBusConnection> bus_;
  unsigned bus_filter_ = 0;
  unsigned watcher_watch_ = 0;
  unsigned registration_check_ = 0;
  bool watcher_present_ = false;
  bool registered_ = false;
  int remakes_ = 0;
  std::filesystem::path icon_file_;
};

}  // namespace platform::gtk
