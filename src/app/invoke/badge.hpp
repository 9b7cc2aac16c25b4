#pragma once
// The badge commands: the count on the main window's taskbar entry, whichever window asks.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace jorv {

// The count last put on the badge by a count command; 0 after a clear, a label or a refused
// count. Written only by the badge commands, which run on the event-loop thread.
extern std::atomic<std::int64_t> DOCK_BADGE_COUNT;

inline constexpr std::int64_t kMaxBadgeCount = 99999;
inline constexpr std::size_t kMaxBadgeLabelChars = 16;

using CommandResult = std::expected<void, std::string>;

CommandResult apply_badge_count(const platform::AppHandle& app, bool valid, std::int64_t count);
CommandResult apply_badge_label(const platform::AppHandle& app, std::optional<std::string> label);

CommandResult increment_dock_badge(const platform::AppHandle& app);
CommandResult set_dock_badge(const platform::AppHandle& app, std::optional<std::int64_t> count);
CommandResult set_dock_badge_label(const platform::AppHandle& app,
                                   std::optional<std::string> label);
CommandResult clear_dock_badge(const platform::AppHandle& app);

// The label without the Unicode white space at its ends; none when nothing is left.
std::optional<std::string> trim_badge_label(const std::optional<std::string>& label);
// A whole signed decimal number: one optional sign, digits, nothing else, within 64 bits.
std::optional<std::int64_t> read_badge_number(const std::string& label);

}  // namespace jorv
