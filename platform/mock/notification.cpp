// The mock's notifications and badge: recorded in the call list, failing when the test says so.

#include "platform/notification.hpp"

#include "platform/mock.hpp"

namespace platform {

Result<void> NotificationBuilder::show() const {
  auto& app = mock::of(app_);
  app.calls.push_back("notify " + title_ + "|" + body_ + "|" + icon_);
  if (app.notification_error) return std::unexpected(*app.notification_error);
  return {};
}

Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count) {
  auto& app = mock::of(window.app());
  app.calls.push_back("badge " + window.label() + " " +
                      (count ? std::to_string(*count) : std::string("none")));
  if (app.badge_error) return std::unexpected(*app.badge_error);
  return {};
}

}  // namespace platform
