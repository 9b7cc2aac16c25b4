#pragma once
// Global shortcuts: X11 key grabs on the root window.

#include <memory>

#include "platform/app.hpp"

namespace platform::gtk {

class GtkAppBackend;

class GlobalShortcuts {
 public:
  // Event-loop thread only, like every member.
  GlobalShortcuts(std::weak_ptr<GtkAppBackend> app, ShortcutHandler handler);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  Result<void> bind(const Shortcut& shortcut);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform::gtk
