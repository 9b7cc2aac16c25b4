#pragma once
// System notifications and the taskbar badge: the notification plugin's builder and the badge
// count of a window. Each runtime implements the two free functions (platform/gtk, platform/mock),
// like build_app.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace platform {

// Shows one system notification, as the page sent it: every text goes to the system unchanged,
// an empty one included.
class NotificationBuilder {
 public:
  explicit NotificationBuilder(AppHandle app) : app_(std::move(app)) {}
  NotificationBuilder& title(std::string text) {
    title_ = std::move(text);
    return *this;
  }
  NotificationBuilder& body(std::string text) {
    body_ = std::move(text);
    return *this;
  }
  NotificationBuilder& icon(std::string text) {
    icon_ = std::move(text);
    return *this;
  }
  Result<void> show() const;

  const AppHandle& app() const { return app_; }
  const std::string& title() const { return title_; }
  const std::string& body() const { return body_; }
  const std::string& icon() const { return icon_; }

 private:
  AppHandle app_;
  std::string title_;
  std::string body_;
  std::string icon_;
};

// The number on the program's taskbar entry, given through `window`; none removes it.
Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count);

}  // namespace platform
