/*
 * Exercises the window-state layer, which remembers each window's geometry and flags by label.
 * `parse_window_state` and `serialize_window_state` turn JSON text into a `WindowStateMap` and
 * back. `merge_window_state` combines a stored record with the live window under a flag mask.
 * `plan_window_restore` turns a stored record, the flags and the monitor areas into a
 * `WindowRestore` plan. `load_window_state` and `store_window_state` wrap the text functions
 * around a file in a folder. Records are written positionally as width, height, x, y, maximized,
 * visible, decorated, fullscreen; missing members default to 0, 0, no position, no position,
 * false, true, true, false.
 */
#include "platform/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "scratch_folder.hpp"

namespace {

namespace flags = platform::window_state;

// Test names from the tables' name column.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& entry) {
  // Googletest uses the returned string as the test-name suffix, so the names in each table must
  // be unique and made of letters, digits and underscores.
  return entry.param.name;
}
using platform::MonitorArea;
using platform::WindowRestore;
using platform::WindowStateMap;
using platform::WindowStateRecord;

// ---- reading ----------------------------------------------------------------------------------

constexpr std::optional<std::int32_t> kNoPosition;

struct ParseCase {
  const char* name;
  const char* text;
  WindowStateMap expected;
};

// The text's order of windows does not matter to the map. The coordinates span the full int32
// range, written as `-2147483647 - 1` because the literal 2147483648 does not fit an `int`. Widths
// and heights reach the uint32 maximum. Unknown members are skipped even when nested.
const ParseCase kParseCases[] = {
    {"empty_object", "{}", {}},
    {"full_record",
     R"({"jorv": {"width": 1200, "height": 780, "x": -8, "y": 40, "maximized": true,
                  "visible": false, "decorated": false, "fullscreen": true}})",
     {{"jorv", {1200, 780, -8, 40, true, false, false, true}}}},
    {"missing_members_keep_defaults",
     R"({"jorv-1": {"width": 640}})",
     {{"jorv-1", {640, 0, kNoPosition, kNoPosition, false, true, true, false}}}},
    {"unknown_members_are_passed_over",
     R"({"jorv": {"zoom": 1.5, "extra": {"a": [1, {"b": 2}]}, "height": 5, "tags": []}})",
     {{"jorv", {0, 5, kNoPosition, kNoPosition, false, true, true, false}}}},
    {"several_windows",
     R"({"b": {"x": 1, "y": 0}, "a": {"x": 0, "y": 2147483647}, "c": {"x": -2147483648}})",
     {{"a", {0, 0, 0, 2147483647, false, true, true, false}},
      {"b", {0, 0, 1, 0, false, true, true, false}},
      {"c", {0, 0, -2147483647 - 1, kNoPosition, false, true, true, false}}}},
    {"largest_size",
     R"({"w": {"width": 4294967295}})",
     {{"w", {4294967295u, 0, kNoPosition, kNoPosition, false, true, true, false}}}},
};

class ParsesWindowState : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsesWindowState, reads_records) {
  auto state = platform::parse_window_state(GetParam().text);
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_EQ(*state, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ParsesWindowState, testing::ValuesIn(kParseCases),
                         case_name<ParseCase>);

struct DamagedCase {
  const char* name;
  const char* text;
  // Only a substring is required, so the wording around it may change.
  const char* error_part;  // what the reason must say
};

// Refused: text that is not one JSON object, a record that is not an object, a size outside uint32
// or fractional, and a coordinate outside int32. A flag must be a JSON boolean, so a string,
// number, null or object is refused. Syntax errors report the line and column.
const DamagedCase kDamagedCases[] = {
    {"empty_text", "", "line 1"},
    {"syntax_error", "{\"jorv\": {\"width\": 10,,}}", "line 1, column"},
    {"cut_short", "{\"jorv\": {\"width\": 10", "line 1"},
    {"array_at_top", "[]", "must hold one JSON object"},
    {"record_not_object", R"({"jorv": 5})", "window \"jorv\": the record must be a JSON object"},
    {"negative_width", R"({"jorv": {"width": -1}})", "window \"jorv\": width"},
    {"width_beyond_32_bits", R"({"jorv": {"width": 4294967296}})", "window \"jorv\": width"},
    {"fractional_height", R"({"jorv": {"height": 10.5}})", "window \"jorv\": height"},
    {"x_below_int32", R"({"jorv": {"x": -2147483649}})", "window \"jorv\": x"},
    {"y_beyond_int32", R"({"jorv": {"y": 2147483648}})", "window \"jorv\": y"},
    {"boolean_as_text", R"({"w": {"maximized": "true"}})", "window \"w\": maximized"},
    {"boolean_as_number", R"({"w": {"visible": 1}})", "window \"w\": visible"},
    {"null_decorated", R"({"w": {"decorated": null}})", "window \"w\": decorated"},
    {"object_fullscreen", R"({"w": {"fullscreen": {}}})", "window \"w\": fullscreen"},
};

class RefusesDamagedWindowState : public testing::TestWithParam<DamagedCase> {};

TEST_P(RefusesDamagedWindowState, names_the_reason) {
  auto state = platform::parse_window_state(GetParam().text);
  ASSERT_FALSE(state.has_value());
  // Every refusal, syntactic or about a value, has the kind `invalid_data`.
  EXPECT_EQ(state.error().kind, platform::ErrorKind::invalid_data);
  EXPECT_NE(state.error().message.find(GetParam().error_part), std::string::npos)
      << state.error().message;
}

INSTANTIATE_TEST_SUITE_P(Files, RefusesDamagedWindowState, testing::ValuesIn(kDamagedCases),
                         case_name<DamagedCase>);

// ---- writing ----------------------------------------------------------------------------------

TEST(WindowStateText, written_text_reads_back_the_same_records) {
  // The label holds a quote, a backslash, non-ASCII UTF-8 bytes and a newline, so it must be
  // escaped on writing to read back intact. `{}` is a record of all defaults.
  const WindowStateMap state = {
      {"jorv", {1200, 780, -8, 40, true, false, false, true}},
      {"jorv-12", {1, 2, 2147483647, -2147483647 - 1, false, true, true, false}},
      {"quote\" back\\slash \xc3\xa9 \n", {}},
      {"never-shown", {640, 480, kNoPosition, kNoPosition, false, false, true, false}},
  };
  auto read = platform::parse_window_state(platform::serialize_window_state(state));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, state);
  EXPECT_EQ(platform::serialize_window_state({}), "{}\n");
}

TEST(WindowStateText, leaves_out_the_position_of_a_window_never_placed) {
  // `{640, 480}` leaves x and y empty, and the keys are left out rather than written as null.
  std::string text = platform::serialize_window_state({{"w", {640, 480}}});
  EXPECT_EQ(text.find("\"x\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"y\""), std::string::npos) << text;
}

// ---- merging ----------------------------------------------------------------------------------

struct MergeCase {
  const char* name;
  std::uint32_t flags;
  WindowStateRecord expected;
};

// The two records differ in every member, so each flag's effect shows only in its own slots. Size
// covers width and height, and position covers x and y.
const WindowStateRecord kStored = {800, 600, 10, 20, false, true, true, false};
const WindowStateRecord kCurrent = {1024, 768, -5, 7, true, false, false, true};

// Flag 0 keeps the stored record. Each single flag takes just its aspect from the window. 23 takes
// size, position, maximized and decorations but leaves visible and fullscreen stored, and 63 takes
// everything.
const MergeCase kMergeCases[] = {
    {"no_flags_keep_everything_stored", 0, kStored},
    {"size", flags::size, {1024, 768, 10, 20, false, true, true, false}},
    {"position", flags::position, {800, 600, -5, 7, false, true, true, false}},
    {"maximized", flags::maximized, {800, 600, 10, 20, true, true, true, false}},
    {"visible", flags::visible, {800, 600, 10, 20, false, false, true, false}},
    {"decorations", flags::decorations, {800, 600, 10, 20, false, true, false, false}},
    {"fullscreen", flags::fullscreen, {800, 600, 10, 20, false, true, true, true}},
    {"program_default_23", 23, {1024, 768, -5, 7, true, true, false, false}},
    {"all", 63, kCurrent},
};

class MergesWindowState : public testing::TestWithParam<MergeCase> {};

TEST_P(MergesWindowState, takes_flagged_aspects_from_the_window) {
  EXPECT_EQ(platform::merge_window_state(kStored, kCurrent, GetParam().flags), GetParam().expected);
}

// With nothing stored, the window's record is taken whole, even under flag 0.
TEST_P(MergesWindowState, takes_everything_when_nothing_was_stored) {
  EXPECT_EQ(platform::merge_window_state(std::nullopt, kCurrent, GetParam().flags), kCurrent);
}

// A window without a position keeps the stored x and y even under every flag; with nothing stored,
// the position stays empty.
TEST(MergeWindowState, keeps_the_stored_position_of_a_window_never_placed) {
  const WindowStateRecord unplaced = {1024, 768, kNoPosition, kNoPosition};
  EXPECT_EQ(platform::merge_window_state(kStored, unplaced, 63),
            (WindowStateRecord{1024, 768, 10, 20, false, true, true, false}));
  EXPECT_EQ(platform::merge_window_state(std::nullopt, unplaced, 63), unplaced);
}

INSTANTIATE_TEST_SUITE_P(Flags, MergesWindowState, testing::ValuesIn(kMergeCases),
                         case_name<MergeCase>);

// ---- restoring --------------------------------------------------------------------------------

struct RestoreCase {
  const char* name;
  WindowStateRecord stored;
  std::uint32_t flags;
  std::vector<MonitorArea> monitors;
  WindowRestore expected;
};

// Areas are x, y, width, height, with the second monitor to the right of the first at x 1920.
const std::vector<MonitorArea> kTwoMonitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

// Expected plans, every member given: size, position, maximize, show_and_focus, decorated,
// fullscreen.
constexpr auto kNone = std::nullopt;
// The plan that changes nothing about the built window.
const WindowRestore kNothing = {kNone, kNone, false, false, kNone, kNone};

// A position is restored only when the window rectangle overlaps some monitor. Touching an edge
// does not count: x -800 with width 800 ends at 0, and x 3200 starts at 1920 + 1280. A window at
// (2000, 1030) lies below the 1024-high second monitor. An empty monitor list, one missing
// coordinate, or x + width beyond int32 gives no position. A zero width counts as no recorded
// size. Maximize and show-and-focus happen only when they were stored true. Decorations and
// fullscreen are restored either way.
const RestoreCase kRestoreCases[] = {
    {"nothing_without_flags",
     {800, 600, 10, 20, true, true, false, true},
     0,
     kTwoMonitors,
     kNothing},
    {"size",
     {800, 600, 10, 20},
     flags::size,
     kTwoMonitors,
     {std::pair{800u, 600u}, kNone, false, false, kNone, kNone}},
    {"no_size_when_none_was_recorded", {0, 600}, flags::size, kTwoMonitors, kNothing},
    {"position_on_first_monitor",
     {800, 600, 10, 20},
     flags::position,
     kTwoMonitors,
     {kNone, std::pair{10, 20}, false, false, kNone, kNone}},
    {"position_on_second_monitor",
     {800, 600, 2000, 500},
     flags::position,
     kTwoMonitors,
     {kNone, std::pair{2000, 500}, false, false, kNone, kNone}},
    {"position_partly_off_screen_still_overlaps",
     {800, 600, -700, -500},
     flags::position,
     kTwoMonitors,
     {kNone, std::pair{-700, -500}, false, false, kNone, kNone}},
    {"position_off_every_monitor", {800, 600, 4000, 0}, flags::position, kTwoMonitors, kNothing},
    {"position_beside_a_monitor_touching_only",
     {800, 600, -800, 0},
     flags::position,
     kTwoMonitors,
     kNothing},
    {"position_touching_the_right_edge_only",
     {800, 600, 3200, 0},
     flags::position,
     kTwoMonitors,
     kNothing},
    {"position_below_the_smaller_monitor",
     {100, 100, 2000, 1030},
     flags::position,
     kTwoMonitors,
     kNothing},
    {"position_without_monitors", {800, 600, 10, 20}, flags::position, {}, kNothing},
    {"no_position_when_none_was_recorded", {800, 600}, flags::position, kTwoMonitors, kNothing},
    {"no_position_with_half_of_it",
     {800, 600, 10, kNoPosition},
     flags::position,
     kTwoMonitors,
     kNothing},
    {"position_at_the_int32_edge",
     {4294967295u, 1, 2147483647, 0},
     flags::position,
     kTwoMonitors,
     kNothing},
    {"maximized_only_when_it_was",
     {800, 600, 0, 0, false},
     flags::maximized,
     kTwoMonitors,
     kNothing},
    {"maximized",
     {800, 600, 0, 0, true},
     flags::maximized,
     kTwoMonitors,
     {kNone, kNone, true, false, kNone, kNone}},
    {"visible_shows_and_focuses",
     {800, 600, 0, 0, false, true},
     flags::visible,
     kTwoMonitors,
     {kNone, kNone, false, true, kNone, kNone}},
    {"hidden_stays_as_built",
     {800, 600, 0, 0, false, false},
     flags::visible,
     kTwoMonitors,
     kNothing},
    {"decorations_both_ways",
     {800, 600, 0, 0, false, true, false},
     flags::decorations,
     kTwoMonitors,
     {kNone, kNone, false, false, false, kNone}},
    {"fullscreen_both_ways",
     {800, 600, 0, 0, false, true, true, false},
     flags::fullscreen,
     kTwoMonitors,
     {kNone, kNone, false, false, kNone, false}},
    {"program_default_23_never_visibility_or_fullscreen",
     {800, 600, 10, 20, true, true, true, true},
     23,
     kTwoMonitors,
     {std::pair{800u, 600u}, std::pair{10, 20}, true, false, true, kNone}},
    {"program_fullscreen_start_32_only_fullscreen",
     {800, 600, 10, 20, true, true, false, true},
     32,
     kTwoMonitors,
     {kNone, kNone, false, false, kNone, true}},
};

class PlansWindowRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(PlansWindowRestore, restores_the_flagged_aspects) {
  const RestoreCase& c = GetParam();
  EXPECT_EQ(platform::plan_window_restore(c.stored, c.flags, c.monitors), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Flags, PlansWindowRestore, testing::ValuesIn(kRestoreCases),
                         case_name<RestoreCase>);

// ---- the file ---------------------------------------------------------------------------------

class WindowStateFile : public testing::Test {
 protected:
  // Creates the parent folders first, so a file can be planted anywhere under the scratch folder.
  void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path file() const { return folder_ / platform::window_state_file_name; }

  // `scratch_` must stay declared before `folder_`: members initialize in declaration order, and
  // the reference binds to its path.
  jorv::testing::ScratchFolder scratch_{"jorv-window-state"};
  const std::filesystem::path& folder_ = scratch_.path();
};

TEST_F(WindowStateFile, missing_file_reads_as_no_windows) {
  // A folder that does not exist yet reads as success with no windows, not as an error.
  auto state = platform::load_window_state(folder_ / "not-made-yet");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_TRUE(state->empty());
}

TEST_F(WindowStateFile, stores_into_a_new_folder_and_reads_back) {
  const WindowStateMap state = {{"jorv", {1200, 780, 3, 4, false, true, true, false}}};
  auto folder = folder_ / "deeper" / "app";
  // Storing creates the missing intermediate folders. The listing below shows no temporary file
  // survives the write.
  ASSERT_TRUE(platform::store_window_state(folder, state).has_value());
  auto read = platform::load_window_state(folder);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, state);
  // Nothing but the file itself is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateFile, damaged_file_is_an_error_naming_the_file) {
  write(file(), "{\"jorv\": {\"width\": ");
  auto state = platform::load_window_state(folder_);
  ASSERT_FALSE(state.has_value());
  // The error carries the file's path, not only the parse reason.
  EXPECT_NE(state.error().message.find(file().string()), std::string::npos)
      << state.error().message;
}

// Both are refused as "not a regular file" before any read. Opening a FIFO that has no writer for
// reading would block, and the test would hang.
TEST_F(WindowStateFile, folder_or_fifo_in_place_of_the_file_is_an_error_at_once) {
  std::filesystem::create_directories(file());
  auto state = platform::load_window_state(folder_);
  ASSERT_FALSE(state.has_value());
  EXPECT_NE(state.error().message.find("not a regular file"), std::string::npos);

  // A FIFO without a writer: opening it must not wait for one.
  std::filesystem::remove_all(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  state = platform::load_window_state(folder_);
  ASSERT_FALSE(state.has_value());
  EXPECT_NE(state.error().message.find("not a regular file"), std::string::npos);
}

TEST_F(WindowStateFile, store_fails_when_the_folder_cannot_be_made) {
  // A plain file where a parent folder must go makes folder creation fail.
  write(folder_ / "plain-file", "x");
  auto stored = platform::store_window_state(folder_ / "plain-file" / "app", {});
  ASSERT_FALSE(stored.has_value());
  EXPECT_NE(stored.error().message.find("cannot create"), std::string::npos);
}

TEST_F(WindowStateFile, failed_replace_keeps_what_was_there_and_leaves_no_temporary) {
  // A non-empty folder where the file should be: the rename cannot replace it.
  write(file() / "keep", "kept");
  // A non-empty folder at the file's path makes the final rename fail. The folder's content
  // survives, and the scratch folder holds only that one entry, so the temporary was removed.
  auto stored = platform::store_window_state(folder_, {{"jorv", {}}});
  ASSERT_FALSE(stored.has_value());
  EXPECT_NE(stored.error().message.find("cannot replace"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(file() / "keep"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(WindowStateFile, store_replaces_an_older_file_whole) {
  // The old text is far longer than the new, so any of it left behind would break the read-back.
  write(file(), "{\"old\": {\"width\": 1}, \"padding\": \"" + std::string(4096, 'x') + "\"}");
  const WindowStateMap state = {{"new", {2, 3, 0, 0}}};
  ASSERT_TRUE(platform::store_window_state(folder_, state).has_value());
  auto read = platform::load_window_state(folder_);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, state);
}

}  // namespace
