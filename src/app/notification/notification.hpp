#pragma once
// The notification commands: the page's notifications shown as system notifications.

#include <expected>
#include <string>
#include <string_view>

#include "app/invoke/params.hpp"
#include "platform/app.hpp"

namespace jorv {

inline constexpr std::size_t kMaxNotificationIdBytes = 64;

// Ok, or the text the page receives.
std::expected<void, std::string> validate_notification_id(std::string_view id);
// True at the first byte that is not an ASCII letter or digit, "-" or "_".
bool has_invalid_id_char(std::string_view id);

// Shows the page's notification as it came; the id only has to be well formed.
std::expected<NotificationOutcome, std::string> send_notification(const platform::AppHandle& app,
                                                                  const NotificationParams& params);
std::expected<void, std::string> close_notification(std::string_view id);

}  // namespace jorv
