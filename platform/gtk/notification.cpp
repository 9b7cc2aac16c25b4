// System notifications through libnotify, that is org.freedesktop.Notifications on the session
// bus. Without a notification service the call fails at once and the page is told why.

#include "platform/notification.hpp"

#include <libnotify/notify.h>

#include "app_backend.hpp"
#include "main_thread.hpp"

namespace platform {

Result<void> NotificationBuilder::show() const {
  auto& app = static_cast<gtk::GtkAppBackend&>(*app_.backend());
  bool registered = false;
  for (const Plugin& plugin : app.definition().plugins) {
    registered |= std::holds_alternative<NotificationPlugin>(plugin);
  }
  if (!registered) return fail(ErrorKind::other, "the notification plugin is not registered");

  return gtk::main_thread::call([&]() -> Result<void> {
    if (!notify_is_initted()) {
      const auto& config = app.context().config;
      std::string name = config.product_name.value_or(config.identifier);
      if (!notify_init(name.c_str())) {
        return fail(ErrorKind::other, "the notification library could not start");
      }
    }
    auto notification =
        gtk::adopt(notify_notification_new(title_.c_str(), body_.c_str(), icon_.c_str()));
    g_autoptr(GError) error = nullptr;
    if (!notify_notification_show(notification.get(), &error)) {
      return fail(ErrorKind::other, error ? error->message : "the notification service refused");
    }
    return {};
  });
}

}  // namespace platform
