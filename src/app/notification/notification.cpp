// The notification commands. The page keeps its own notification ids; here they only have to be
// well formed, since the system's notification service gives ids of its own.

#include "app/notification/notification.hpp"

#include <algorithm>

#include "platform/notification.hpp"

namespace jorv {

bool has_invalid_id_char(std::string_view id) {
  return std::ranges::any_of(id, [](char c) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_';
    return !allowed;
  });
}

std::expected<void, std::string> validate_notification_id(std::string_view id) {
  // Bytes, not characters: the length is checked before what the bytes are.
  if (id.empty() || id.size() > kMaxNotificationIdBytes) {
    return std::unexpected("Notification id must be 1-" + std::to_string(kMaxNotificationIdBytes) +
                           " characters");
  }
  if (has_invalid_id_char(id)) {
    return std::unexpected(std::string("Notification id must be alphanumeric, '-' or '_'"));
  }
  return {};
}

std::expected<NotificationOutcome, std::string> send_notification(
    const platform::AppHandle& app, const NotificationParams& params) {
  if (auto valid = validate_notification_id(params.id); !valid) {
    return std::unexpected(valid.error());
  }
  auto shown = platform::NotificationBuilder(app)
                   .title(params.title)
                   .body(params.body)
                   .icon(params.icon)
                   .show();
  if (!shown) return std::unexpected("Failed to show notification: " + shown.error().message);
  // This platform reports no clicks and never holds back a copy another window raised.
  return NotificationOutcome{.native_click = false, .suppressed = false};
}

std::expected<void, std::string> close_notification(std::string_view id) {
  // A notification already shown stays until the system takes it away.
  return validate_notification_id(id);
}

}  // namespace jorv
