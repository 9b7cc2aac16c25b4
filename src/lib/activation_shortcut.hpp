#pragma once
// The activation shortcut: one global key combination that hides or shows the program.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "lib/main_window.hpp"
#include "platform/app.hpp"

namespace jorv {

inline constexpr std::chrono::milliseconds kShortcutDebounce{300};

// When the handler last acted, behind its lock; starts at set-up.
struct LastAccepted {
  std::mutex lock;
  std::chrono::steady_clock::time_point at;
};

// `at` is when the keys moved: a quick tap read late, behind a busy loop, stays one toggle.
void handle_activation_shortcut(const platform::AppHandle& app, const platform::Shortcut& shortcut,
                                std::chrono::steady_clock::time_point at,
                                LastAccepted& last_accepted,
                                const SharedFlag& main_window_shown,
                                const platform::Shortcut& configured);

// Parses the configured text and binds it; every failure is a line on standard error and the
// program goes on without a shortcut.
void register_activation_shortcut(const platform::AppHandle& app, const std::string& text,
                                  const SharedFlag& main_window_shown);

}  // namespace jorv
