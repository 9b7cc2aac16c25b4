// The download command: the request headers and referrer rules, and whole downloads against a
// local server (redirects, cookies per hop, status answers, cut-off bodies, full disks, races).

#include "app/invoke/download.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <set>

#include "app/invoke/dispatch.hpp"
#include "app/window/multi_window_state.hpp"
#include "http_test_server.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using platform::Url;
using testing::MockAppTest;
using testing::reply;
using testing::TestReply;
using testing::TestRequest;
using testing::TestServer;

// Dereferences the parse result unchecked, so only texts known to parse may be passed.
Url url(std::string_view text) { return *Url::parse(text); }

// A referrer is returned only when page_url has the same scheme, host and port as the page the web
// view shows. The returned page_url is normalised: scheme and host lower-cased and the default
// port dropped, while query and fragment are kept. file URLs never qualify, and a missing or
// unparsable value on either side gives none.
TEST(SameOriginReferer, OnlyForThePageTheWebViewShows) {
  struct Case {
    std::optional<std::string> page_url;
    std::optional<std::string> shown;
    std::optional<std::string> referrer;
  };
  const Case cases[] = {
      {"https://a.example/docs/x?q=1#f", "https://a.example/other",
       "https://a.example/docs/x?q=1#f"},
      {"HTTPS://A.example:443/p", "https://a.example/", "https://a.example/p"},  // normalised
      {"https://evil.example/", "https://a.example/", std::nullopt},
      {"http://a.example/", "https://a.example/", std::nullopt},
      {"https://a.example:8443/", "https://a.example/", std::nullopt},
      {"not a url", "https://a.example/", std::nullopt},
      {std::nullopt, "https://a.example/", std::nullopt},
      {"https://a.example/", std::nullopt, std::nullopt},
      {"file:///tmp/x", "file:///tmp/y", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Url> shown;
    if (c.shown) shown = url(*c.shown);
    EXPECT_EQ(same_origin_referer(c.page_url, shown), c.referrer) << c.page_url.value_or("-");
  }
}

// For the same origin, the full referrer is sent without credentials and fragment. For another
// origin only the referrer's origin is sent, keeping a non-default port such as 8443. Nothing is
// sent when going from HTTPS to HTTP, or when the referrer is not HTTP(S) or does not parse.
TEST(DownloadRequestHeaders, NarrowTheReferrerToWhatTheAddressMaySee) {
  struct Case {
    std::string referrer;
    std::string address;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"https://u:p@a.example/docs/x?q=1#frag", "https://a.example/f.pdf",
       "https://a.example/docs/x?q=1"},
      {"https://a.example/docs/x?q=1", "https://cdn.example/f.pdf", "https://a.example/"},
      {"https://a.example:8443/docs", "https://cdn.example/f.pdf", "https://a.example:8443/"},
      {"https://a.example/docs", "http://a.example/f.pdf", std::nullopt},  // downgrade
      {"https://a.example/docs", "http://cdn.example/f.pdf", std::nullopt},
      {"http://a.example/docs", "https://cdn.example/f.pdf", "http://a.example/"},
      {"http://a.example/docs", "http://a.example:81/f", "http://a.example/"},
      {"ftp://a.example/docs", "https://a.example/f", std::nullopt},
      {"not a url", "https://a.example/f", std::nullopt},
  };
  for (const Case& c : cases) {
    auto headers = download_request_headers(std::nullopt, std::nullopt, c.referrer, url(c.address));
    auto sent = platform::http::find_header(headers, "Referer");
    EXPECT_EQ(sent ? std::optional<std::string>(*sent) : std::nullopt, c.sent)
        << c.referrer << " -> " << c.address;
  }
}

// Headers come in a fixed order: Cookie, User-Agent, Referer. Absent inputs add no header. A user
// agent holding CR LF is dropped whole, so no extra header line can be injected.
TEST(DownloadRequestHeaders, CookieThenUserAgentThenReferer) {
  auto headers = download_request_headers("a=1; b=2", "Agent/1.0", "https://a.example/p",
                                          url("https://a.example/f"));
  platform::http::HeaderMap expected{
      {"Cookie", "a=1; b=2"}, {"User-Agent", "Agent/1.0"}, {"Referer", "https://a.example/p"}};
  EXPECT_EQ(headers, expected);
  EXPECT_TRUE(
      download_request_headers(std::nullopt, std::nullopt, std::nullopt, url("https://a.example/f"))
          .empty());
  // A user agent that would break the request goes unsent, not half-sent.
  EXPECT_TRUE(download_request_headers(std::nullopt, "Agent\r\nX-Evil: 1", std::nullopt,
                                       url("https://a.example/f"))
                  .empty());
}

// Cookies for the address's host are joined as name=value pairs with "; ", in store order. A host
// with no cookies, any cookie value holding a newline, or a reset (failed) store all give no
// header.
TEST_F(MockAppTest, CookieHeaderJoinsTheWebViewsCookiesInOrder) {
  auto window = add_window("jorv");
  auto& cookies = mock().window("jorv").cookies_by_host;
  (*cookies)["a.example"] = {{"sid", "abc"}, {"theme", "dark"}};
  (*cookies)["bad.example"] = {{"x", "1\n2"}};
  EXPECT_EQ(cookie_header(window, url("https://a.example/f")), "sid=abc; theme=dark");
  EXPECT_EQ(cookie_header(window, url("https://b.example/f")), std::nullopt);
  EXPECT_EQ(cookie_header(window, url("https://bad.example/f")), std::nullopt);
  cookies.reset();  // the store fails: no cookies
  EXPECT_EQ(cookie_header(window, url("https://a.example/f")), std::nullopt);
}

// ---- whole downloads against a local server ---------------------------------------------------

std::string big_body(std::size_t size, char fill) { return std::string(size, fill); }

// Routes of the local server: /hops/N answers N chained redirects before "arrived". Other routes
// test relative, cross-host and non-HTTP redirects, a redirect without Location, a 204 with no
// body, unknown statuses, a body cut off mid-way, large bodies and numbered bodies.
TestReply route(const TestRequest& request, int port) {
  const std::string& path = request.path;
  auto starts = [&](std::string_view prefix) { return path.starts_with(prefix); };
  if (starts("/file/")) return reply(200, "content of " + path.substr(6));
  if (starts("/hops/")) {
    int left = std::stoi(path.substr(6));
    if (left == 0) return reply(200, "arrived");
    return reply(302, "", "Location: /hops/" + std::to_string(left - 1) + "\r\n");
  }
  if (path == "/rel/a/b") return reply(302, "", "Location: ../files/a.pdf\r\n");
  if (path == "/rel/files/a.pdf") return reply(200, "relative");
  if (path == "/to-other-host") {
    return reply(307, "", "Location: http://localhost:" + std::to_string(port) + "/file/x\r\n");
  }
  if (path == "/to-ftp") return reply(301, "", "Location: ftp://127.0.0.1/x\r\n");
  if (path == "/to-data") return reply(302, "", "Location: data:text/plain,hi\r\n");
  if (path == "/non-ascii") return reply(302, "", "Location: /caf\xc3\xa9\r\n");
  if (path == "/no-location") return reply(302, "body");
  if (path == "/empty") return {"HTTP/1.1 204 No Content\r\nConnection: close\r\n", "", {}};
  if (path == "/missing") return reply(404, "nothing here");
  if (path == "/odd-status") return reply(599, "");
  // The 200 reply declares 200000 bytes but the connection closes after 100000, so the client sees
  // a truncated body.
  if (path == "/cut") {
    TestReply cut = reply(200, big_body(200000, 'c'));
    cut.cut_after = 100000;
    return cut;
  }
  if (starts("/big/")) return reply(200, big_body(std::stoul(path.substr(5)), 'b'));
  // The body starts with the number and a hyphen, followed by 100000 dots, so each saved file
  // shows which request it came from.
  if (starts("/numbered/")) return reply(200, path.substr(10) + big_body(100000, '.'));
  return reply(404);
}

// threaded_tasks makes the download run on other threads, so start() hands back a future and
// toasts() must lock the mock. The server lambda captures this to read its own port for the
// cross-host redirect.
class DownloadTest : public MockAppTest {
 protected:
  DownloadTest()
      : server([this](const TestRequest& request) { return route(request, server.port()); }) {
    mock().threaded_tasks = true;
    config.download_dir = (root / "dl").string();
    app().manage(MultiWindowState{framework, config});
    window.emplace(add_window("jorv"));
    page().current_url = server.base() + "/page";
  }

  platform::mock::MockWindow& page() { return mock().window("jorv"); }

  DownloadAnswer download(DownloadFileParams params) { return start(std::move(params)).get(); }
  // Turns download_file's completion callback into a future. The promise is shared so the callback
  // can outlive this frame.
  std::future<DownloadAnswer> start(DownloadFileParams params) {
    auto promise = std::make_shared<std::promise<DownloadAnswer>>();
    auto answer = promise->get_future();
    download_file(*window, app(), std::move(params),
                  [promise](DownloadAnswer result) { promise->set_value(std::move(result)); });
    return answer;
  }
  DownloadFileParams file(const std::string& path, const std::string& name = "f.txt") {
    return {server.base() + path, name, "en", std::nullopt, std::nullopt};
  }
  // Copies the evaluated scripts under the mock's mutex, because download threads append to them
  // while the test reads.
  std::vector<std::string> toasts() {
    std::lock_guard lock(mock().mutex);
    return page().evaluated;
  }
  std::vector<std::string> folder() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root / "dl")) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string toast(const std::string& text) {
    return "window.jorvToast(\"" + text + "\");";
  }

  TestServer server;
  std::optional<platform::Window> window;
};

const std::string kStart = "Start downloading~";
const std::string kSaved = "Download successful, saved to download directory~";
const std::string kFailed = "Download failed~";
const std::string kCannotSave = "Cannot save to the download directory~";

// "../report.pdf" is cut down to report.pdf, so both downloads count up from the user's existing
// file and never overwrite it.
TEST_F(DownloadTest, SavesTheFileAndCountsUpOnTakenNames) {
  testing::write_text(root / "dl/report.pdf", "the user's own file");
  EXPECT_TRUE(download(file("/file/one", "../report.pdf")).has_value());
  EXPECT_TRUE(download(file("/file/two", "report.pdf")).has_value());
  EXPECT_EQ(testing::read_text(root / "dl/report.pdf"), "the user's own file");
  EXPECT_EQ(testing::read_text(root / "dl/report-1.pdf"), "content of one");
  EXPECT_EQ(testing::read_text(root / "dl/report-2.pdf"), "content of two");
  EXPECT_EQ(toasts(),
            (std::vector<std::string>{toast(kStart), toast(kSaved), toast(kStart), toast(kSaved)}));
}

// Ten redirects make 11 requests. With eleven, the 11th redirect is refused without being
// followed, so this download also makes 11 requests, 22 in all. A relative Location such as
// ../files/a.pdf is resolved against the redirecting address.
TEST_F(DownloadTest, FollowsTenRedirectsAndNoMore) {
  EXPECT_TRUE(download(file("/hops/10", "ten.txt")).has_value());
  EXPECT_EQ(testing::read_text(root / "dl/ten.txt"), "arrived");
  EXPECT_EQ(server.requests().size(), 11u);

  EXPECT_EQ(download(file("/hops/11", "eleven.txt")),
            std::unexpected("Download exceeded 10 redirects"));
  EXPECT_EQ(server.requests().size(), 22u);  // the eleventh redirect's target is never asked for
  EXPECT_EQ(toasts().back(), toast(kFailed));

  EXPECT_TRUE(download(file("/rel/a/b", "rel.pdf")).has_value());
  EXPECT_EQ(testing::read_text(root / "dl/rel.pdf"), "relative");
  EXPECT_EQ(folder(), (std::vector<std::string>{"rel.pdf", "ten.txt"}));
}

TEST_F(DownloadTest, FailsWithTheTextOfEachBadAnswer) {
  const std::pair<std::string, std::string> cases[] = {
      {"/to-ftp", "Downloads require an HTTP(S) URL"},
      {"/to-data", "Downloads require an HTTP(S) URL"},
      {"/non-ascii", "Invalid download redirect: failed to convert header to a str"},
      {"/no-location", "Download failed with HTTP status 302 Found"},
      {"/missing", "Download failed with HTTP status 404 Not Found"},
      {"/odd-status", "Download failed with HTTP status 599 <unknown status code>"},
  };
  for (const auto& [path, error] : cases) {
    EXPECT_EQ(download(file(path)), std::unexpected(error)) << path;
    EXPECT_EQ(toasts().back(), toast(kFailed)) << path;
  }
  EXPECT_TRUE(folder().empty());

  // Port 1 refuses the connection. Only the host is required to appear in the error text.
  auto refused = download({"http://127.0.0.1:1/x", "x", "en", std::nullopt, std::nullopt});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();
  EXPECT_EQ(toasts().back(), toast(kFailed));
}

// An address that does not parse fails after the start toast but shows no failure toast. An ftp
// address shows the failure toast.
TEST_F(DownloadTest, AnAddressThatDoesNotParseOrIsNotHttpShowsOnlyTheStart) {
  auto relative = download({"/just/a/path", "x", "en", std::nullopt, std::nullopt});
  ASSERT_FALSE(relative.has_value());
  EXPECT_TRUE(relative.error().starts_with("Invalid URL: relative URL without a base"))
      << relative.error();
  EXPECT_EQ(toasts(), std::vector<std::string>{toast(kStart)});
  EXPECT_EQ(download({"ftp://127.0.0.1/x", "x", "en", std::nullopt, std::nullopt}),
            std::unexpected("Downloads require an HTTP(S) URL"));
  EXPECT_EQ(toasts().back(), toast(kFailed));
}

TEST_F(DownloadTest, AnEmptyAnswerSavesAnEmptyFile) {
  EXPECT_TRUE(download(file("/empty", "empty.bin")).has_value());
  EXPECT_EQ(testing::read_text(root / "dl/empty.bin"), "");
  EXPECT_EQ(toasts().back(), toast(kSaved));
}

// A truncated body removes the partial file and answers with an error, but shows no final toast;
// only the start toast remains.
TEST_F(DownloadTest, ABodyCutOffRemovesThePartialFileWithoutAMessage) {
  auto answer = download(file("/cut", "cut.bin"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Failed to get chunk: ")) << answer.error();
  EXPECT_TRUE(folder().empty());
  EXPECT_EQ(toasts(), std::vector<std::string>{toast(kStart)});
}

TEST_F(DownloadTest, SendsEachHopItsOwnCookiesAndANarrowingReferrer) {
  (*page().cookies_by_host)["127.0.0.1:" + std::to_string(server.port())] = {{"sid", "first"}};
  (*page().cookies_by_host)["localhost:" + std::to_string(server.port())] = {{"sid", "second"}};
  DownloadFileParams params = file("/to-other-host");
  params.page_url = server.base() + "/page?doc=1#top";
  params.user_agent = "TestAgent/2";
  EXPECT_TRUE(download(params).has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers["cookie"], "sid=first");
  EXPECT_EQ(requests[0].headers["referer"], server.base() + "/page?doc=1");
  EXPECT_EQ(requests[0].headers["user-agent"], "TestAgent/2");
  EXPECT_EQ(requests[1].headers["cookie"], "sid=second");
  EXPECT_EQ(requests[1].headers["referer"], server.base() + "/");
  EXPECT_EQ(requests[1].headers["user-agent"], "TestAgent/2");
}

// Three requests in all: two for the redirect and one for the secure page's file. The first
// page_url is not the shown page, and the second download goes from an HTTPS page down to HTTP, so
// neither sends a referrer. No cookies are stored, and the user agent is absent because none was
// given.
TEST_F(DownloadTest, NoReferrerForAnotherPageOrDownToHttpAndNoUserAgentUnlessGiven) {
  DownloadFileParams other = file("/to-other-host");
  other.page_url = "http://elsewhere.example/page";  // not the page the web view shows
  EXPECT_TRUE(download(other).has_value());

  page().current_url = "https://secure.example/app";
  DownloadFileParams secure = file("/file/s");
  secure.page_url = "https://secure.example/app/doc";
  EXPECT_TRUE(download(secure).has_value());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const TestRequest& request : requests) {
    EXPECT_FALSE(request.has("referer")) << request.path;
    EXPECT_FALSE(request.has("user-agent")) << request.path;
    EXPECT_FALSE(request.has("cookie")) << request.path;
  }
}

// A hundred concurrent downloads with one suggested name must each end in a distinct, complete
// file. The size check needs the numeric prefix plus the hyphen plus 100000 dots. The names run
// from same.bin to same-99.bin.
TEST_F(DownloadTest, HundredDownloadsOfOneNameEndAsHundredWholeFiles) {
  std::vector<std::future<DownloadAnswer>> answers;
  for (int i = 0; i < 100; ++i)
    answers.push_back(start(file("/numbered/" + std::to_string(i) + "-", "same.bin")));
  for (auto& answer : answers) EXPECT_TRUE(answer.get().has_value());
  std::set<std::string> contents;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root / "dl")) {
    std::string content = testing::read_text(entry.path());
    EXPECT_EQ(content.size(), content.find('-') + 1 + 100000) << entry.path();
    contents.insert(content.substr(0, content.find('-')));
    names.insert(entry.path().filename());
  }
  EXPECT_EQ(contents.size(), 100u);
  EXPECT_EQ(names.size(), 100u);
  EXPECT_TRUE(names.count("same.bin") && names.count("same-99.bin"));
}

// A file named "blocker" sits where the folder should be. The download fails after the start toast
// and the cannot-save toast, and no request reaches the server.
TEST_F(DownloadTest, AFolderThatCannotBeMadeFailsBeforeAnyRequest) {
  testing::write_text(root / "blocker", "a file");
  config.download_dir = (root / "blocker/dl").string();
  app().manage(MultiWindowState{framework, config});
  auto answer = download(file("/file/x"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Cannot create download directory ")) << answer.error();
  EXPECT_EQ(toasts(), (std::vector<std::string>{toast(kStart), toast(kCannotSave)}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, AWriteFailureRemovesThePartialFileAndSaysItCannotSave) {
  // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  // SIGXFSZ is ignored so that exceeding the limit makes writes fail instead of killing the test
  // process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // 1 << 20 is 1048576 bytes, far below the 8388608-byte body. The limit and the signal handler
  // are restored right after the download so later tests are unaffected.
  limited.rlim_cur = 1 << 20;
  setrlimit(RLIMIT_FSIZE, &limited);
  auto answer = download(file("/big/8388608", "big.bin"));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Failed to write chunk: ")) << answer.error();
  EXPECT_TRUE(folder().empty());
  EXPECT_EQ(toasts(), (std::vector<std::string>{toast(kStart), toast(kCannotSave)}));
}

TEST_F(DownloadTest, AFolderThatRefusesNewFilesFailsAtCreation) {
  // Every name taken up to the limit of attempts: here by a directory in the way of each.
  std::filesystem::create_directories(root / "dl");
  // A dangling link holds the highest numbered name. unique_path then has no number left to try
  // and returns the taken name, and creating the file there fails.
  std::filesystem::create_symlink("/nonexistent", root / "dl/x-4294967295.txt");
  auto answer = download(file("/file/x", "x-4294967295.txt"));
  EXPECT_EQ(answer, std::unexpected("Failed to create file: no free download filename"));
  EXPECT_EQ(toasts().back(), toast(kCannotSave));
}

// Goes through the dispatcher as the page would. A missing params member is answered before any
// toast. Success answers the JSON text "null", and a page language of zh-CN makes both toasts
// Chinese.
TEST_F(DownloadTest, TheCommandAnswersWhenTheDownloadEnds) {
  auto call = [&](std::string args) {
    auto promise = std::make_shared<std::promise<platform::Result<std::string>>>();
    auto answer = promise->get_future();
    platform::CommandCall command{
        "download_file", std::move(args), "jorv",
        [promise](platform::Result<std::string> result) { promise->set_value(std::move(result)); }};
    EXPECT_TRUE(dispatch_command(app(), command));
    return answer.get();
  };
  auto missing = call("{}");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("params"), std::string::npos) << missing.error().message;
  EXPECT_TRUE(toasts().empty());  // an argument error is answered before the download starts

  auto saved = call(R"({"params": {"url": ")" + server.base() +
                    R"(/file/cmd", "filename": "cmd.txt", "language": "zh-CN"}})");
  EXPECT_EQ(saved, "null");
  EXPECT_EQ(testing::read_text(root / "dl/cmd.txt"), "content of cmd");
  EXPECT_EQ(toasts(),
            (std::vector<std::string>{toast("开始下载中~"), toast("下载成功，已保存到下载目录~")}));
  auto failed = call(R"({"params": {"url": ")" + server.base() + R"(/missing", "filename": "x"}})");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "Download failed with HTTP status 404 Not Found");
}

// A step that throws where no result reports it (out of memory, say): before the first wait, in
// the request loop, and after the body was written. The page still hears exactly one answer, and
// no partial file stays.
TEST_F(DownloadTest, AThrowingStepStillAnswersThePageExactlyOnce) {
  struct Case {
    std::string call;  // the window's call that throws
    int nth;           // on its nth time
  };
  // A throw at the first eval (start toast), at the first cookies call (inside the request loop)
  // and at the second eval (saved toast, after the body was written).
  const Case cases[] = {{"eval", 1}, {"cookies", 1}, {"eval", 2}};
  for (const Case& c : cases) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The call counter is a shared atomic because the hook runs on download threads and must count
    // across calls within one case.
    page().on_call = [c, calls](const std::string& call) {
      if (call == c.call && ++*calls == c.nth) throw std::bad_alloc();
    };
    struct Answers {
      std::mutex mutex;
      std::condition_variable came;
      std::vector<std::string> texts;
    };
    auto answers = std::make_shared<Answers>();
    platform::CommandCall command{
        "download_file",
        R"({"params": {"url": ")" + server.base() + R"(/file/oom", "filename": "oom.txt"}})",
        "jorv", [answers](platform::Result<std::string> result) {
          std::lock_guard lock(answers->mutex);
          answers->texts.push_back(result ? *result : "error: " + result.error().message);
          answers->came.notify_all();
        }};
    ASSERT_TRUE(dispatch_command(app(), command));
    std::unique_lock lock(answers->mutex);
    // Waits up to 10 seconds for the first answer, then 300 ms more so that a second answer would
    // be seen.
    answers->came.wait_for(lock, std::chrono::seconds(10), [&] { return !answers->texts.empty(); });
    // Time for a second answer, should one come.
    answers->came.wait_for(lock, std::chrono::milliseconds(300),
                           [&] { return answers->texts.size() > 1; });
    EXPECT_EQ(answers->texts,
              (std::vector<std::string>{
                  "error: Download stopped on an unexpected error: std::bad_alloc"}))
        << c.call << " #" << c.nth;
    lock.unlock();
    // The hook is cleared after the lock is released and before the next case installs its own.
    page().on_call = nullptr;
    EXPECT_FALSE(std::filesystem::exists(root / "dl/oom.txt")) << c.call << " #" << c.nth;
  }
}

}  // namespace
}  // namespace jorv
