// The download folder, safe and unique names, the status messages and the toast script.

#include "app/invoke/download_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/window/multi_window_state.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using testing::MockAppTest;

TEST(SafeFileName, KeepsOnlyAPlainNameThatCannotLeaveTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"a/b\\c.txt", "c.txt"},
      {"dir/", "dir"},
      {"dir/ ", "dir"},
      {"  x.txt \t", "x.txt"},
      {"\u3000x.txt\u00a0", "x.txt"},  // Unicode white space too
      {"", "download"},
      {"   ", "download"},
      {"/", "download"},
      {".", "download"},
      {"..", "download"},
      {"a/..", "download"},
      {"C:x.txt", "download"},
      {"a:b", "download"},
      {"..\\..\\etc\\passwd", "passwd"},
      {"we*ird?.txt", "we*ird?.txt"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(safe_file_name(name), safe) << name;
}

// take() creates a real file so the name counts as taken. unique() returns only the file name of
// unique_path's answer, so cases compare against bare names.
class UniquePathTest : public MockAppTest {
 protected:
  void take(const std::string& name) { testing::write_text(root / name, "taken"); }
  std::string unique(const std::string& name) { return unique_path(root / name).filename(); }
};

TEST_F(UniquePathTest, CountsUpBeforeTheExtension) {
  EXPECT_EQ(unique("report.pdf"), "report.pdf");
  take("report.pdf");
  EXPECT_EQ(unique("report.pdf"), "report-1.pdf");
  take("report-1.pdf");
  EXPECT_EQ(unique("report.pdf"), "report-2.pdf");
  EXPECT_FALSE(std::filesystem::exists(root / "report-2.pdf"));  // nothing is reserved

  // A trailing -N after the last hyphen is incremented rather than extended: r-9 gives r-10, and
  // report-007 gives report-8 because leading zeros are dropped. With no digits ("rep-") a new -1
  // is appended. The extension is split at the last dot, so archive.tar.gz becomes
  // archive.tar-1.gz. A name that starts with its only dot (.env) has no extension. Numbers must
  // fit in u32: 4294967294 steps to 4294967295, while 4294967296 is treated as part of the stem
  // and gets -1.
  const std::pair<std::string, std::string> taken_once[] = {
      {"r-9.pdf", "r-10.pdf"},
      {"report-007.pdf", "report-8.pdf"},
      {"my-file.pdf", "my-file-1.pdf"},
      {"rep-.pdf", "rep--1.pdf"},
      {"a-+3.txt", "a-4.txt"},
      {"archive.tar.gz", "archive.tar-1.gz"},
      {".env", ".env-1"},
      {"noext", "noext-1"},
      {"dot.", "dot-1."},
      {"b-4294967294.txt", "b-4294967295.txt"},
      {"c-4294967296.txt", "c-4294967296-1.txt"},
  };
  for (const auto& [name, next] : taken_once) {
    take(name);
    EXPECT_EQ(unique(name), next) << name;
  }
  // No number fits after the largest one: the given path comes back although it is taken.
  take("a-4294967295.txt");
  EXPECT_EQ(unique("a-4294967295.txt"), "a-4294967295.txt");
}

// Whether a name is taken is judged on the link itself, not its missing target, so a dangling link
// is not reused as a download name.
TEST_F(UniquePathTest, ADanglingLinkCountsAsTaken) {
  std::filesystem::create_symlink(root / "nowhere", root / "link.txt");
  EXPECT_EQ(unique("link.txt"), "link-1.txt");
}

// The locale variables are saved and cleared before each test and restored afterwards, so the
// outside environment cannot change which language is picked.
class DownloadMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      if (const char* value = getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  static constexpr const char* kVariables[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Page languages are matched case-sensitively: "ZH-cn" and "cn" stay English while "CN" and
// "zh_TW" do not. With no page language the environment decides. LANG outranks LC_ALL even when
// LANG is "C" or empty, and a value that is not valid Unicode is skipped. An explicit page
// language overrides the environment.
TEST_F(DownloadMessageTest, ChoosesTheLanguageByThePageThenTheEnvironment) {
  const std::pair<std::string, bool> languages[] = {
      {"zh-CN", true},  {"zh", true},     {"en-HK", true}, {"CN", true},  {"zh_TW", true},
      {"ZH-cn", false}, {"en-US", false}, {"", false},     {"cn", false},
  };
  for (const auto& [language, chinese] : languages) {
    EXPECT_EQ(download_message(DownloadMessage::failed, language),
              chinese ? "下载失败~" : "Download failed~")
        << language;
  }
  EXPECT_EQ(download_message(DownloadMessage::start, std::nullopt), "Start downloading~");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(download_message(DownloadMessage::start, std::nullopt), "开始下载中~");
  setenv("LANG", "C", 1);  // the first variable that is set wins, whatever the others say
  EXPECT_EQ(download_message(DownloadMessage::start, std::nullopt), "Start downloading~");
  setenv("LANG", "", 1);
  EXPECT_EQ(download_message(DownloadMessage::start, std::nullopt), "Start downloading~");
  setenv("LANG", "\xff", 1);  // not Unicode: passed over
  EXPECT_EQ(download_message(DownloadMessage::start, std::nullopt), "开始下载中~");
  EXPECT_EQ(download_message(DownloadMessage::start, "en"), "Start downloading~");
}

// Each of the four message kinds must have its own English and Chinese text.
TEST(DownloadMessage, HasTheFourTextsInBothLanguages) {
  const std::tuple<DownloadMessage, std::string, std::string> texts[] = {
      {DownloadMessage::start, "Start downloading~", "开始下载中~"},
      {DownloadMessage::saved, "Download successful, saved to download directory~",
       "下载成功，已保存到下载目录~"},
      {DownloadMessage::failed, "Download failed~", "下载失败~"},
      {DownloadMessage::cannot_save, "Cannot save to the download directory~",
       "无法保存到下载目录~"},
  };
  for (const auto& [kind, english, chinese] : texts) {
    EXPECT_EQ(download_message(kind, "en"), english);
    EXPECT_EQ(download_message(kind, "zh"), chinese);
  }
}

// Sets the folder, then manages a MultiWindowState built from this config before resolving,
// because resolve_download_dir reads the folder setting from that state and fails without it.
class ResolveDownloadDirTest : public MockAppTest {
 protected:
  std::expected<std::filesystem::path, std::string> resolve(const std::string& download_dir) {
    config.download_dir = download_dir;
    app().manage(MultiWindowState{framework, config});
    return resolve_download_dir(app());
  }
};

// An empty setting means the Downloads folder of the mock's home, and "~" or "~/" mean the home
// itself. Missing folders are created, and resolving an existing folder a second time is not an
// error.
TEST_F(ResolveDownloadDirTest, FindsAndCreatesTheFolder) {
  EXPECT_EQ(resolve(""), mock().root / "Downloads");  // the mock's Downloads folder
  EXPECT_TRUE(std::filesystem::is_directory(root / "Downloads"));
  EXPECT_EQ(resolve("~"), root);  // the mock's home
  EXPECT_EQ(resolve("~/"), root);
  EXPECT_EQ(resolve("~/Downloads/app"), root / "Downloads/app");
  EXPECT_TRUE(std::filesystem::is_directory(root / "Downloads/app"));
  std::string absolute = (root / "abs/dl").string();
  EXPECT_EQ(resolve(absolute), root / "abs/dl");
  EXPECT_EQ(resolve(absolute), root / "abs/dl");  // an existing folder is fine
}

TEST_F(ResolveDownloadDirTest, RefusesFoldersThatAreNotAbsoluteOrUnderHome) {
  const std::string not_absolute = "Download directory must be an absolute path or ~/path";
  const std::string not_relative =
      "Download directory after ~/ must be relative to the home directory";
  // Refused: a backslash after the tilde, ~user forms, relative paths, a drive prefix and a path
  // with an embedded NUL byte. After "~/" a second slash or a drive prefix such as C: or c: counts
  // as leaving the home directory.
  const std::pair<std::string, std::string> cases[] = {
      {"~\\Downloads", not_absolute}, {"Downloads", not_absolute},
      {"D:Downloads", not_absolute},  {"~user/x", not_absolute},
      {"./dl", not_absolute},         {std::string("/tmp/a\0b", 8), not_absolute},
      {"~//x", not_relative},         {"~/C:/x", not_relative},
      {"~/c:x", not_relative},
  };
  for (const auto& [configured, error] : cases) {
    auto resolved = resolve(configured);
    ASSERT_FALSE(resolved.has_value()) << configured;
    EXPECT_EQ(resolved.error(), error) << configured;
  }
}

// A regular file named "file" sits where a folder is needed, so the folder cannot be made. The
// message is the fixed prefix and the path, followed by a system reason that is not pinned.
TEST_F(ResolveDownloadDirTest, ReportsAFolderThatCannotBeMade) {
  testing::write_text(root / "file", "not a folder");
  auto resolved = resolve((root / "file/dl").string());
  ASSERT_FALSE(resolved.has_value());
  EXPECT_TRUE(resolved.error().starts_with("Cannot create download directory " +
                                           (root / "file/dl").string() + ": "))
      << resolved.error();
}

// No MultiWindowState has been managed in this fixture, so the folder setting is unavailable.
TEST_F(ResolveDownloadDirTest, NeedsTheSharedWindowState) {
  auto resolved = resolve_download_dir(app());
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error(), "Missing app download configuration");
}

// The message is passed as a JSON string literal. Quotes, backslashes and newlines are escaped, so
// text such as "); alert(1); (" stays inside the string argument of window.jorvToast instead of
// ending the call.
TEST_F(MockAppTest, ToastPassesTheMessageAsAStringToThePagesToast) {
  auto window = add_window("jorv");
  show_toast(window, "Download failed~");
  show_toast(window, "a\"); alert(1); (\"\\\n");
  ASSERT_EQ(mock().window("jorv").evaluated.size(), 2u);
  EXPECT_EQ(mock().window("jorv").evaluated[0], "window.jorvToast(\"Download failed~\");");
  EXPECT_EQ(mock().window("jorv").evaluated[1],
            "window.jorvToast(\"a\\\"); alert(1); (\\\"\\\\\\n\");");
}

}  // namespace
}  // namespace jorv
