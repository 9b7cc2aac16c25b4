// The badge commands. The taskbar shows numbers only, so every label ends as a count or as no
// badge at all; the counter remembers what the last count command asked for.

#include "app/invoke/badge.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/window/builder.hpp"
#include "platform/notification.hpp"
#include "platform/utf8.hpp"

namespace jorv {

std::atomic<std::int64_t> DOCK_BADGE_COUNT{0};

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code points of a text with their byte offsets; a byte that is not UTF-8 stands alone.
struct CodePoint {
  std::size_t begin;
  std::size_t end;
  std::optional<char32_t> value;
};

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t begin = i;
    auto value = platform::utf8::decode(text, i);
    if (!value) ++i;
    points.push_back({begin, i, value});
  }
  return points;
}

bool is_space(const CodePoint& point) { return point.value && is_white_space(*point.value); }

}  // namespace

std::optional<std::string> trim_badge_label(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  auto points = code_points(*label);
  std::size_t first = 0, last = points.size();
  while (first < last && is_space(points[first])) ++first;
  while (last > first && is_space(points[last - 1])) --last;
  if (first == last) return std::nullopt;
  return label->substr(points[first].begin, points[last - 1].end - points[first].begin);
}

std::optional<std::int64_t> read_badge_number(const std::string& label) {
  std::string_view text = label;
  // from_chars reads a minus but not a plus, so the plus is taken off here.
  bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  std::string_view digits = text;
  if (!plus && digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

CommandResult apply_badge_label(const platform::AppHandle& app, std::optional<std::string> label) {
  auto main_window = app.get_window(kMainWindowLabel);
  if (!main_window) return std::unexpected(std::string("Main window not found"));
  std::optional<std::int64_t> count = label ? read_badge_number(*label) : std::nullopt;
  if (auto set = platform::set_badge_count(*main_window, count); !set) {
    return std::unexpected("Failed to set badge count: " + set.error().message);
  }
  return {};
}

CommandResult apply_badge_count(const platform::AppHandle& app, bool valid, std::int64_t count) {
  std::optional<std::string> label;
  if (valid && count >= 1 && count <= kMaxBadgeCount) label = std::to_string(count);
  return apply_badge_label(app, std::move(label));
}

CommandResult increment_dock_badge(const platform::AppHandle& app) {
  // Read and store apart: every badge command runs on the event-loop thread, one at a time.
  std::int64_t current = DOCK_BADGE_COUNT.load();
  std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
  if (next < 2) next = 1;
  if (next >= kMaxBadgeCount) next = kMaxBadgeCount;
  DOCK_BADGE_COUNT.exchange(next);
  return apply_badge_count(app, true, next);
}

CommandResult set_dock_badge(const platform::AppHandle& app, std::optional<std::int64_t> count) {
  bool valid = count && *count >= 1 && *count <= kMaxBadgeCount;
  DOCK_BADGE_COUNT.exchange(valid ? *count : 0);
  return apply_badge_count(app, valid, count.value_or(0));
}

CommandResult set_dock_badge_label(const platform::AppHandle& app,
                                   std::optional<std::string> label) {
  DOCK_BADGE_COUNT.exchange(0);
  std::optional<std::string> trimmed = trim_badge_label(label);
  if (trimmed && code_points(*trimmed).size() > kMaxBadgeLabelChars) {
    return std::unexpected("Badge label must be " + std::to_string(kMaxBadgeLabelChars) +
                           " characters or fewer");
  }
  return apply_badge_label(app, std::move(trimmed));
}

CommandResult clear_dock_badge(const platform::AppHandle& app) {
  DOCK_BADGE_COUNT.exchange(0);
  return apply_badge_count(app, false, 0);
}

}  // namespace jorv
