#pragma once
// The window-state file: what each window looked like when it was last recorded, by label. Pure
// logic (read, merge by flags, write, and what to restore for given flags); the runtime measures
// and applies. The flags are platform::window_state (app.hpp).
//
// The file is a JSON object of records:
//   {"<label>": {"width": 800, "height": 600, "x": 10, "y": 20, "maximized": false,
//                "visible": true, "decorated": true, "fullscreen": false}, ...}

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Sizes and positions in the toolkit's logical units; the position is the frame's top-left corner.
// A window that never was on the screen has no position (x and y are left out of the file).
struct WindowStateRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int32_t> x = std::nullopt;
  std::optional<std::int32_t> y = std::nullopt;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowStateRecord&) const = default;
};

using WindowStateMap = std::map<std::string, WindowStateRecord>;

inline constexpr std::string_view window_state_file_name = ".window-state.json";

// A missing member keeps its default, so files from older versions still read; a member of the
// wrong type or range fails the whole file, naming the label and the member.
Result<WindowStateMap> parse_window_state(std::string_view text);
std::string serialize_window_state(const WindowStateMap& state);

// The record to store: the aspects selected by `flags` from `current`, the others from `stored`
// (or from `current` when nothing was stored for this label yet). A current record without a
// position keeps the stored one.
WindowStateRecord merge_window_state(const std::optional<WindowStateRecord>& stored,
                                     const WindowStateRecord& current, std::uint32_t flags);

struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What to do to a new window for the given flags and its stored record.
struct WindowRestore {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  bool maximize = false;
  bool show_and_focus = false;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
  bool operator==(const WindowRestore&) const = default;
};

// The position is restored only when one was stored and the stored frame overlaps one of
// `monitors`, so a window saved on a monitor that is gone does not reopen out of sight.
WindowRestore plan_window_restore(const WindowStateRecord& stored, std::uint32_t flags,
                                  std::span<const MonitorArea> monitors);

// The file in `folder`. Reading a missing file gives an empty map; any other failure (unreadable,
// damaged) is an error whose text says why. Writing creates the folder, writes a temporary file
// beside the target and renames it over, so a crash never leaves half a file.
Result<WindowStateMap> load_window_state(const std::filesystem::path& folder);
Result<void> store_window_state(const std::filesystem::path& folder, const WindowStateMap& state);

}  // namespace platform
