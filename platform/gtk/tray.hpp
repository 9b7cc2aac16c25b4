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
  Ref<AppIndicator> indicator_;
  Ref<GtkWidget> menu_;
  Ref<GDBusConnection> bus_;
  unsigned bus_filter_ = 0;
  std::filesystem::path icon_file_;
};

}  // namespace platform::gtk
