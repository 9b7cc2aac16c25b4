/*
 * Exercises `ZoomMemory`, which keeps a zoom factor per site origin in a JSON file named at
 * construction. `remember` writes through to the file at once, so a second instance on the same
 * file sees it, and `recall` and `forget` go by origin. Problems with the file show as "[Jorv] "
 * lines on stderr that name it. These lines appear during the later calls rather than at
 * construction. The in-memory values keep working when the file cannot be read or written.
 */
#include "platform/zoom_memory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace {

using platform::ZoomMemory;

class ZoomStore : public testing::Test {
 protected:
  // The same file name the class is constructed with, so the tests can damage it or read it back.
  std::filesystem::path file() const { return folder_ / ".zoom-levels.json"; }
  void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string read() const {
    std::ostringstream text;
    text << std::ifstream(file(), std::ios::binary).rdbuf();
    return text.str();
  }
  // Lists the folder so the tests can check no temporary file is left beside the store.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

  jorv::testing::ScratchFolder scratch_{"jorv-zoom"};
  const std::filesystem::path& folder_ = scratch_.path();
};

// The "[Jorv] " lines `work` writes to standard error.
template <class Work>
std::vector<std::string> stderr_lines_of(Work work) {
  testing::internal::CaptureStderr();
  work();
  std::istringstream text(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("[Jorv] ")) lines.push_back(line);
  }
  return lines;
}

// Path, query and fragment do not matter, while scheme and port do. `about:blank` has no site and
// is not kept. Nothing is printed along the way.
TEST_F(ZoomStore, keeps_each_site_by_origin_across_runs_without_a_word) {
  auto lines = stderr_lines_of([&] {
    ZoomMemory first(file());
    EXPECT_EQ(first.recall("https://notes.example/a"), std::nullopt);
    first.remember("https://notes.example/a", 1.2);
    first.remember("http://127.0.0.1:8080/", 0.9);
    first.remember("about:blank", 1.5);  // no site: nothing kept

    ZoomMemory again(file());
    EXPECT_EQ(again.recall("https://notes.example/other/page?x#y"), 1.2);
    EXPECT_EQ(again.recall("http://127.0.0.1:8080/x"), 0.9);
    EXPECT_EQ(again.recall("http://127.0.0.1:8081/"), std::nullopt);
    EXPECT_EQ(again.recall("http://notes.example/a"), std::nullopt);
    again.forget("https://notes.example/");
  });
  EXPECT_EQ(lines, std::vector<std::string>{});
  // Fresh instances show `forget` also reached the file.
  EXPECT_EQ(ZoomMemory(file()).recall("https://notes.example/a"), std::nullopt);
  EXPECT_EQ(ZoomMemory(file()).recall("http://127.0.0.1:8080/"), 0.9);
  // Written through a temporary file that is renamed over: nothing else stays in the folder.
  EXPECT_EQ(names(), std::vector<std::string>{".zoom-levels.json"});
}

struct DamagedCase {
  const char* name;
  std::string text;
  const char* reason;  // part of the one line said about it
};

// Googletest prints the parameter in failure messages, and this keeps the megabyte-long text out
// of them.
void PrintTo(const DamagedCase& entry, std::ostream* out) { *out << entry.name; }

class DamagedZoomStore : public ZoomStore, public testing::WithParamInterface<DamagedCase> {};

// Two recalls and a remember give exactly one line, so a damaged file is reported once. The next
// `remember` writes a whole new file holding only the new origin, without the damaged content.
TEST_P(DamagedZoomStore, says_so_once_and_the_next_zoom_writes_a_whole_file) {
  write(GetParam().text);
  ZoomMemory memory(file());
  auto lines = stderr_lines_of([&] {
    EXPECT_EQ(memory.recall("https://notes.example/"), std::nullopt);
    EXPECT_EQ(memory.recall("https://other.example/"), std::nullopt);
    memory.remember("https://other.example/", 1.1);
  });
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(GetParam().reason), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(file().string()), std::string::npos) << lines[0];

  EXPECT_EQ(read(), R"({"https://other.example":1.1})");
  EXPECT_EQ(ZoomMemory(file()).recall("https://other.example/"), 1.1);
}

// The long case wraps 1,048,576 bytes of `x`, which goes past the reader's size limit.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedZoomStore,
    testing::Values(
        DamagedCase{"cut_short_by_a_crash", R"({"https://notes.example": 1.)", "line 1"},
        DamagedCase{"empty", "", "line 1"},
        DamagedCase{"not_an_object", R"([1.2])", "not an object"},
        DamagedCase{"not_utf8", "{\"https://notes.example\": 1.2, \"\xff\": 1}", "UTF-8"},
        DamagedCase{"too_long", "{\"a\": \"" + std::string(1 << 20, 'x') + "\"}", "longer"}),
    [](const auto& entry) { return std::string(entry.param.name); });

// One line comes from the read and one from the write, which cannot rename over a folder. The
// folder is left intact, no temporary stays, and the value stays recallable in memory.
TEST_F(ZoomStore, a_folder_in_place_of_the_file_is_said_once_and_nothing_is_lost_to_it) {
  std::filesystem::create_directories(file() / "keep");
  ZoomMemory memory(file());
  auto lines = stderr_lines_of([&] {
    EXPECT_EQ(memory.recall("https://notes.example/"), std::nullopt);
    memory.remember("https://notes.example/", 1.3);
  });
  // The read, then the write that cannot replace a folder.
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Could not keep the zoom"), std::string::npos) << lines[1];
  EXPECT_TRUE(std::filesystem::exists(file() / "keep"));
  EXPECT_EQ(names(), std::vector<std::string>{".zoom-levels.json"});
  // The run goes on with what it was told.
  EXPECT_EQ(memory.recall("https://notes.example/"), 1.3);
}

// Entries that are not zoom factors, such as a string or a negative number, are named together in
// one comma-separated line, and the valid entries are still used.
TEST_F(ZoomStore, entries_that_are_no_zoom_factor_are_named_and_the_rest_kept) {
  write(R"({"https://a.example": 1.2, "https://b.example": "120%", "https://c.example": -1})");
  ZoomMemory memory(file());
  auto lines = stderr_lines_of([&] {
    EXPECT_EQ(memory.recall("https://a.example/"), 1.2);
    EXPECT_EQ(memory.recall("https://b.example/"), std::nullopt);
  });
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("https://b.example, https://c.example"), std::string::npos) << lines[0];
}

}  // namespace
