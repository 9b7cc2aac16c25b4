#pragma once
// The GTK runtime is a module of its own (libjorv-gtk.so) that the program loads when it builds
// the application. Linking GTK and WebKit costs a start a good part of a second before main runs;
// a start that only hands over to the running program never pays it.

#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/notification.hpp"

namespace platform::gtk {

// The single-instance socket that the start claimed before loading the module: the lock held for
// the program's life and the listening socket.
struct ClaimedInstance {
  int lock_fd = -1;
  int listen_fd = -1;
  std::string socket_path;
};

// What the module offers the program, all of it behind the module's own symbols.
struct ModuleTable {
  Result<App> (*build_app)(AppDefinition definition, AppContext context,
                           std::optional<ClaimedInstance> claimed);
  Result<void> (*set_webview_password_autosave)(void* native_webview, bool enabled);
  void (*step_webview_history)(void* native_webview, bool back);
  Result<void> (*set_badge_count)(const Window& window, std::optional<std::int64_t> count);
  Result<void> (*show_notification)(const NotificationBuilder& notification);
};

}  // namespace platform::gtk

extern "C" const platform::gtk::ModuleTable* jorv_gtk_module();
