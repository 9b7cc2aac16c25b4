// The web view's own downloads: where they are put, when they are refused, and who hears of
// their end.

#include "app/invoke/download_event.hpp"

#include <gtest/gtest.h>

#include "app/window/multi_window_state.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using platform::DownloadEvent;
using platform::DownloadEventKind;

// LANG=C makes every toast English. The download folder defaults to root/dl, which does not exist
// yet.
class DownloadEventTest : public testing::MockAppTest {
 protected:
  DownloadEventTest() {
    setenv("LANG", "C", 1);  // these messages take their language from the environment
    use_folder((root / "dl").string());
  }
  // Replaces the folder setting and manages a new MultiWindowState, because the handler reads the
  // setting from that state.
  void use_folder(const std::string& download_dir) {
    config.download_dir = download_dir;
    app().manage(MultiWindowState{framework, config});
  }
  // The destination chosen for a download the web view suggests `suggested` for.
  std::optional<std::filesystem::path> requested(const std::string& url,
                                                 const std::filesystem::path& suggested,
                                                 const std::string& label = "jorv") {
    // The handler fills event.destination when it accepts the request. A false return means the
    // download was refused, and it is reported as nullopt.
    DownloadEvent event{DownloadEventKind::requested, url, suggested, false};
    if (!handle_download_event(app(), *app().get_window(label), event)) return std::nullopt;
    return event.destination;
  }
  std::string toast(const std::string& text) { return "window.jorvToast(\"" + text + "\");"; }
};

// The name comes from the suggestion's last component; with no suggestion it comes from the last
// path segment of the address, without its query. "download" is the fallback when neither gives a
// safe name. Percent escapes are kept undecoded. Invalid UTF-8 in the suggested path becomes
// U+FFFD, one per bad byte.
TEST_F(DownloadEventTest, NamesTheFileBySuggestionThenAddressThenFallback) {
  add_window("jorv");
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"blob:http://127.0.0.1/5f1c", "/suggested/here/notes.txt", "notes.txt"},
      {"https://a.example/files/report.pdf?x=1", "", "report.pdf"},
      {"https://a.example/files/", "", "download"},
      {"data:text/plain,hi", "", "download"},
      {"https://a.example/x/a:b.txt", "", "download"},
      {"https://a.example/x/my%20file.pdf", "", "my%20file.pdf"},
      {"https://a.example/x/..%2F..%2Fetc", "", "..%2F..%2Fetc"},
      {"https://a.example/y", "/tmp/\xff\xfe.txt", "\uFFFD\uFFFD.txt"},
  };
  for (const auto& [url, suggested, name] : cases) {
    EXPECT_EQ(requested(url, suggested), root / "dl" / name) << url;
  }
}

TEST_F(DownloadEventTest, NeverHandsOutATakenName) {
  add_window("jorv");
  testing::write_text(root / "dl/notes.txt", "the user's");
  EXPECT_EQ(requested("blob:x", "notes.txt"), root / "dl/notes-1.txt");
  EXPECT_EQ(testing::read_text(root / "dl/notes.txt"), "the user's");
}

// A relative folder setting makes the handler refuse, log one line on stderr and show the
// cannot-save toast. The toast goes only to the window that asked (jorv-1), not to the main
// window.
TEST_F(DownloadEventTest, RefusesEveryDownloadWhenTheFolderIsBad) {
  add_window("jorv");
  add_window("jorv-1");
  use_folder("relative/dl");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(requested("https://a.example/f.pdf", "f.pdf", "jorv-1"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] Failed to resolve download dir: Download directory must be an absolute path "
            "or ~/path\n");
  EXPECT_EQ(mock().window("jorv-1").evaluated,
            std::vector<std::string>{toast("Cannot save to the download directory~")});
  EXPECT_TRUE(mock().window("jorv").evaluated.empty());
}

// The finished toast goes to the event's own window. Once that window is gone it goes to "jorv",
// and with no windows left the event is still reported as handled.
TEST_F(DownloadEventTest, AnnouncesTheEndInItsWindowElseTheMainWindow) {
  auto main = add_window("jorv");
  auto other = add_window("jorv-1");
  DownloadEvent saved{DownloadEventKind::finished, "blob:x", root / "dl/a", true};
  DownloadEvent failed{DownloadEventKind::finished, "blob:x", root / "dl/b", false};
  EXPECT_TRUE(handle_download_event(app(), other, saved));
  EXPECT_EQ(mock().window("jorv-1").evaluated,
            std::vector<std::string>{toast("Download successful, saved to download directory~")});
  mock().windows_by_label.erase("jorv-1");  // closed meanwhile
  EXPECT_TRUE(handle_download_event(app(), other, failed));
  EXPECT_EQ(mock().window("jorv").evaluated, std::vector<std::string>{toast("Download failed~")});
  mock().windows_by_label.erase("jorv");
  EXPECT_TRUE(handle_download_event(app(), main, failed));  // nobody left to tell
}

}  // namespace
}  // namespace jorv
