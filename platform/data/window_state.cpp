// The window-state file: read, merge by flags, write, and the restore plan.

#include "platform/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/app.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"

namespace platform {
namespace {

using json::Event;
using json::EventKind;

// Walks the reader's events of one document; every step names what it expected.
class StateReader {
 public:
  // Keeps a reference to events, which must outlive the reader; at_ is the index of the next event
  // to look at.
  explicit StateReader(const std::vector<Event>& events) : events_(events) {}

  // Expects one object of label-to-record members. A label that appears twice keeps its last
  // record, through insert_or_assign. Events after the closing brace are not examined.
  Result<WindowStateMap> read() {
    if (!next_is(EventKind::begin_object)) return failure("the file must hold one JSON object");
    WindowStateMap state;
    ++at_;
    while (!next_is(EventKind::end_object)) {
      if (!next_is(EventKind::key)) return failure("the file ends early");
      std::string label = events_[at_++].text;
      auto record = read_record(label);
      if (!record) return std::unexpected(record.error());
      state.insert_or_assign(std::move(label), *record);
    }
    return state;
  }

 private:
  bool next_is(EventKind kind) const { return at_ < events_.size() && events_[at_].kind == kind; }

  static std::unexpected<Error> failure(std::string text) {
    return fail(ErrorKind::invalid_data, std::move(text));
  }

  Result<WindowStateRecord> read_record(const std::string& label) {
    if (!next_is(EventKind::begin_object)) {
      return failure("window \"" + label + "\": the record must be a JSON object");
    }
    ++at_;
    WindowStateRecord record;
    while (!next_is(EventKind::end_object)) {
      if (!next_is(EventKind::key)) return failure("the file ends early");
      // member refers into events_, which the reader never changes, so it stays valid after at_
      // moves on.
      const std::string& member = events_[at_++].text;
      if (at_ >= events_.size()) return failure("the file ends early");
      const Event& value = events_[at_];
      std::string where = "window \"" + label + "\": " + member;
      bool ok = true;
      if (member == "width") {
        ok = read_unsigned(value, record.width);
      } else if (member == "height") {
        ok = read_unsigned(value, record.height);
      } else if (member == "x") {
        ok = read_signed(value, record.x);
      } else if (member == "y") {
        ok = read_signed(value, record.y);
      } else if (member == "maximized") {
        ok = read_bool(value, record.maximized);
      } else if (member == "visible") {
        ok = read_bool(value, record.visible);
      } else if (member == "decorated") {
        ok = read_bool(value, record.decorated);
      } else if (member == "fullscreen") {
        ok = read_bool(value, record.fullscreen);
      } else {
        // A member a later version writes: pass over it, whatever it holds.
        skip_value();
        continue;
      }
      if (!ok) return failure(where + " has the wrong type or is out of range");
      // Each known member's value is one scalar event, so one step passes it. Skipped members have
      // already moved at_ in skip_value, which is why that branch continues instead.
      ++at_;
    }
    // Steps past the record's end_object so read() sees the next key. Members absent from the
    // record keep WindowStateRecord's defaults.
    ++at_;
    return record;
  }

  static bool read_unsigned(const Event& value, std::uint32_t& out) {
    if (value.kind != EventKind::unsigned_integer ||
        value.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    out = static_cast<std::uint32_t>(value.unsigned_integer);
    return true;
  }

  // Accepts either integer kind as long as it fits int32: unsigned 2147483647 passes and
  // 2147483648 fails; signed -2147483648 passes and anything lower fails.
  static bool read_signed(const Event& value, std::optional<std::int32_t>& out) {
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    if (value.kind == EventKind::unsigned_integer &&
        value.unsigned_integer <= std::uint64_t{high}) {
      out = static_cast<std::int32_t>(value.unsigned_integer);
      return true;
    }
    if (value.kind == EventKind::signed_integer && value.signed_integer >= low) {
      out = static_cast<std::int32_t>(value.signed_integer);
      return true;
    }
    return false;
  }

  static bool read_bool(const Event& value, bool& out) {
    if (value.kind != EventKind::boolean) return false;
    out = value.boolean;
    return true;
  }

  // Advances at_ past one whole value. A scalar takes one step with depth staying 0, while [1,
  // {"a": 2}] counts depth 1, 2, 1, 0 and stops after its closing bracket. The at_ bound stops it
  // if the events end before the value closes.
  void skip_value() {
    std::size_t depth = 0;
    do {
      EventKind kind = events_[at_].kind;
      if (kind == EventKind::begin_object || kind == EventKind::begin_array) ++depth;
      if (kind == EventKind::end_object || kind == EventKind::end_array) --depth;
      ++at_;
    } while (depth > 0 && at_ < events_.size());
  }

  const std::vector<Event>& events_;
  std::size_t at_ = 0;
};

}  // namespace

// A syntax error from the JSON reader is returned unchanged; otherwise the events are walked while
// read still holds them.
Result<WindowStateMap> parse_window_state(std::string_view text) {
  json::Events read = json::read_events(text);
  if (read.syntax_error) return std::unexpected(*read.syntax_error);
  return StateReader(read.events).read();
}

// Writes one label per line in the map's iteration order, e.g. {\n  "main": {"width": 800,
// ...}\n}\n, and an empty map gives "{}\n". Labels go through json::write_string for quoting and
// escaping.
std::string serialize_window_state(const WindowStateMap& state) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::string out = "{";
  bool first = true;
  for (const auto& [label, record] : state) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    json::write_string(out, label);
    out += ": {\"width\": " + std::to_string(record.width);
    out += ", \"height\": " + std::to_string(record.height);
    // Position is written only when both coordinates are known, so a file written here never
    // carries just one of them.
    if (record.x && record.y) {
      out += ", \"x\": " + std::to_string(*record.x) + ", \"y\": " + std::to_string(*record.y);
    }
    out += std::string(", \"maximized\": ") + flag(record.maximized);
    out += std::string(", \"visible\": ") + flag(record.visible);
    out += std::string(", \"decorated\": ") + flag(record.decorated);
    out += std::string(", \"fullscreen\": ") + flag(record.fullscreen) + "}";
  }
  out += first ? "}\n" : "\n}\n";
  return out;
}

// Starts from the stored record, or from current when nothing is stored. It then copies from
// current each group of fields whose flag is set; unflagged fields keep their stored values.
WindowStateRecord merge_window_state(const std::optional<WindowStateRecord>& stored,
                                     const WindowStateRecord& current, std::uint32_t flags) {
  WindowStateRecord merged = stored.value_or(current);
  if (flags & window_state::size) {
    merged.width = current.width;
    merged.height = current.height;
  }
  // A window never placed on the screen keeps the position stored before.
  if ((flags & window_state::position) && current.x && current.y) {
    merged.x = current.x;
    merged.y = current.y;
  }
  if (flags & window_state::maximized) merged.maximized = current.maximized;
  if (flags & window_state::visible) merged.visible = current.visible;
  if (flags & window_state::decorations) merged.decorated = current.decorated;
  if (flags & window_state::fullscreen) merged.fullscreen = current.fullscreen;
  return merged;
}

WindowRestore plan_window_restore(const WindowStateRecord& stored, std::uint32_t flags,
                                  std::span<const MonitorArea> monitors) {
  WindowRestore plan;
  // A zero width or height means no usable size, so size stays unset.
  if ((flags & window_state::size) && stored.width > 0 && stored.height > 0) {
    plan.size = std::pair{stored.width, stored.height};
  }
  if ((flags & window_state::position) && stored.x && stored.y) {
    // 64-bit sums: a stored corner near the int32 limits must not wrap.
    auto overlaps = [&](const MonitorArea& monitor) {
      std::int64_t left = *stored.x, top = *stored.y;
      std::int64_t right = left + std::max<std::int64_t>(stored.width, 1);
      std::int64_t bottom = top + std::max<std::int64_t>(stored.height, 1);
      std::int64_t monitor_right = std::int64_t{monitor.x} + monitor.width;
      std::int64_t monitor_bottom = std::int64_t{monitor.y} + monitor.height;
      return left < monitor_right && monitor.x < right && top < monitor_bottom &&
             monitor.y < bottom;
    };
    // The position is restored only if the stored rectangle overlaps at least one monitor. The
    // comparisons are strict, so touching edges don't count, and a zero size counts as 1. For
    // example, x = -3000 with width 800 ends at -2200, left of a monitor at x = 0 with width 1920,
    // so the position stays unset.
    for (const MonitorArea& monitor : monitors) {
      if (overlaps(monitor)) {
        plan.position = std::pair{*stored.x, *stored.y};
        break;
      }
    }
  }
  // maximize and show_and_focus are true only when flagged and stored as true. decorated and
  // fullscreen are set only when flagged and otherwise keep the plan's initial value.
  plan.maximize = (flags & window_state::maximized) && stored.maximized;
  plan.show_and_focus = (flags & window_state::visible) && stored.visible;
  if (flags & window_state::decorations) plan.decorated = stored.decorated;
  if (flags & window_state::fullscreen) plan.fullscreen = stored.fullscreen;
  return plan;
}

// A missing file is an empty map, not an error. invalid_data from the read passes through
// unchanged. Any other read failure becomes ErrorKind::other naming the file, and parse errors
// keep their kind with the file path prefixed.
Result<WindowStateMap> load_window_state(const std::filesystem::path& folder) {
  std::filesystem::path file = folder / window_state_file_name;
  auto text = read_regular_file(file);
  if (!text) {
    if (text.error().kind == ErrorKind::not_found) return WindowStateMap{};
    if (text.error().kind == ErrorKind::invalid_data) return std::unexpected(text.error());
    return fail(ErrorKind::other, "cannot read " + file.string() + ": " + text.error().message);
  }
  auto state = parse_window_state(*text);
  if (!state) return fail(state.error().kind, file.string() + ": " + state.error().message);
  return state;
}

Result<void> store_window_state(const std::filesystem::path& folder, const WindowStateMap& state) {
  std::error_code error;
  // Creates the folder and any missing parents first so replace_file has somewhere to write. A
  // folder that already exists is not an error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    return fail(ErrorKind::other, "cannot create " + folder.string() + ": " + error.message());
  }
  return replace_file(folder / window_state_file_name, serialize_window_state(state));
}

}  // namespace platform
