// Additional windows against the mock runtime: labels, the user's new windows, and a page's
// requests for windows.

#include "app/window/new_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/window/builder.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Registers a MultiWindowState built from the fixture's framework and JorvConfig. windows() then
// fetches that state back from the app.
class NewWindowTest : public testing::MockAppTest {
 protected:
  NewWindowTest() { app().manage(MultiWindowState{framework, config}); }

  MultiWindowState& windows() { return *app().state<MultiWindowState>(); }

  // The new_window flag stands in for the window record's new_window setting and decides which
  // page requests may open a window.
  NewWindowHandlerState handler_state(bool new_window) {
    return NewWindowHandlerState{framework, config, app(), new_window};
  }

  // The address must parse, because the parsed URL is dereferenced without a check.
  platform::NewWindowResponse request(bool new_window, const std::string& address,
                                      platform::WindowFeatures features = {}) {
    return handle_new_window_request(handler_state(new_window), *platform::Url::parse(address),
                                     features);
  }

  // Window settings hold either an external URL or an app path. This returns whichever one is set,
  // as text.
  static std::string start_address(const platform::WindowSettings& settings) {
    if (auto* external = std::get_if<platform::ExternalUrl>(&settings.url)) {
      return std::string(external->url.href());
    }
    return std::get<platform::AppPath>(settings.url).path;
  }
};

// Eight threads each draw 500 labels from the shared counter. All 4000 must be distinct and run
// from jorv-1 to jorv-4000, so the next label drawn is jorv-4001.
TEST_F(NewWindowTest, draws_every_label_once_across_threads) {
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<std::string>> drawn(kThreads);
  {
    // The jthreads join when this block closes, so every label has been drawn before the results
    // are read. Each thread writes only to its own vector.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) drawn[t].push_back(next_window_label(windows()));
      });
    }
  }
  std::set<std::string> labels;
  for (const auto& some : drawn) labels.insert(some.begin(), some.end());
  EXPECT_EQ(labels.size(), std::size_t{kThreads * kEach});
  EXPECT_TRUE(labels.contains("jorv-1"));
  EXPECT_TRUE(labels.contains("jorv-" + std::to_string(kThreads * kEach)));
  EXPECT_EQ(next_window_label(windows()), "jorv-" + std::to_string(kThreads * kEach + 1));
}

// Writes a last address into the app's configuration folder, where the main window would pick it
// up. The extra window must still start at the first configured window's URL.
TEST_F(NewWindowTest, builds_a_users_window_hidden_at_the_configured_address_and_shows_it_later) {
  // The main window's last address never reaches an additional one.
  testing::write_text(app_config_dir() / "last-url.txt", "https://elsewhere.example/last");
  new_window_thread(app());
  ASSERT_EQ(mock().built.size(), 1u);
  const auto& settings = mock().built.back();
  EXPECT_EQ(settings.label, "jorv-1");
  EXPECT_EQ(start_address(settings), config.windows.front().url);
  // The window starts hidden and carries no page features, because it was opened by the user and
  // not by a page.
  EXPECT_FALSE(settings.visible);
  EXPECT_FALSE(settings.features.has_value());

  // Its page never loaded: the fallback shows it after three seconds.
  mock().calls.clear();
  // Running the queued task shows the fallback: a 3000 ms sleep first, then exactly one show and
  // one focus, because the page never made the window visible.
  mock().run_tasks();
  EXPECT_EQ(mock().calls.front(), "sleep 3000");
  EXPECT_TRUE(mock().window("jorv-1").visible);
  EXPECT_EQ(mock().calls_matching("show").size(), 1u);
  EXPECT_EQ(mock().calls_matching("focus").size(), 1u);
}

// If the window is already visible when the fallback wakes, it does nothing after the sleep.
TEST_F(NewWindowTest, fallback_leaves_a_window_its_page_already_showed) {
  new_window_thread(app());
  mock().window("jorv-1").visible = true;
  mock().calls.clear();
  mock().run_tasks();
  EXPECT_THAT(mock().calls, ElementsAre("sleep 3000"));
}

// A build failure prints nothing, queues no fallback task and registers no window. The label
// number is still used up, so the next window is jorv-2.
TEST_F(NewWindowTest, a_failed_build_uses_its_number_up_without_a_word) {
  mock().build_error = platform::Error{platform::ErrorKind::other, "no display"};
  ::testing::internal::CaptureStderr();
  new_window_thread(app());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(mock().tasks.empty());
  EXPECT_TRUE(mock().windows_by_label.empty());

  mock().build_error.reset();
  new_window_thread(app());
  EXPECT_EQ(mock().built.back().label, "jorv-2");
  EXPECT_TRUE(mock().windows_by_label.contains("jorv-2"));
}

// Without new_window, only about:blank opens a window, query and fragment included. With
// new_window, http(s) pages open too and take their host as the title, and an IPv6 host keeps its
// brackets. Windows without a host follow their page's title.
TEST_F(NewWindowTest, new_window_rule_decides_which_page_requests_open) {
  struct Case {
    bool new_window;
    std::string address;
    std::optional<std::string> title;  // none: denied
    bool follows_page_title = false;   // a window without a host takes its page's title later
  };
  const Case cases[] = {
      {false, "https://app.example/page", std::nullopt},
      {false, "about:srcdoc", std::nullopt},
      {false, "http://blank/", std::nullopt},
      {false, "about:blank", "about:blank", true},
      {false, "about:blank?x#y", "about:blank?x#y", true},
      {true, "https://host.example:8443/a?b", "host.example", false},
      {true, "https://[::1]/", "[::1]", false},
      {true, "about:blank", "about:blank", true},
  };
  // For each case, the build count and the counter are recorded first. This shows that a denied
  // request builds nothing and draws no label number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + (c.new_window ? " with new_window" : " without"));
    std::size_t before = mock().built.size();
    std::uint32_t counter = windows().window_counter->load();
    auto answer = request(c.new_window, c.address);
    if (!c.title) {
      EXPECT_TRUE(std::holds_alternative<platform::NewWindowDeny>(answer));
      EXPECT_EQ(mock().built.size(), before);
      EXPECT_EQ(windows().window_counter->load(), counter);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<platform::NewWindowCreated>(answer));
    // An allowed request draws the next number, so its window is labelled counter + 1.
    std::string label = "jorv-" + std::to_string(counter + 1);
    const auto& window = mock().window(label);
    // The created answer must point at the same backend object the mock registered for that label.
    EXPECT_EQ(std::get<platform::NewWindowCreated>(answer).window.get(),
              static_cast<const platform::detail::WindowBackend*>(&window));
    EXPECT_EQ(window.title, c.title);
    EXPECT_EQ(window.follows_page_title, c.follows_page_title);
    // The start address is compared with the parser's normalised href, not with the raw input.
    EXPECT_EQ(start_address(window.settings), platform::Url::parse(c.address)->href());
    EXPECT_TRUE(window.settings.visible);
    EXPECT_TRUE(window.settings.focused);
  }
}

// The page's position, size and opener are passed to the new window unchanged. After that, title,
// icon and focus are applied in that order. Only those three calls are kept from the log, so other
// calls cannot affect the order check.
TEST_F(NewWindowTest, page_window_takes_the_request_features_then_title_icon_and_focus) {
  auto opener = std::make_shared<int>(7);
  platform::WindowFeatures features{platform::LogicalPosition{10, 20},
                                    platform::LogicalSize{300, 200}, opener};
  mock().calls.clear();
  request(true, "https://app.example/popup", features);
  const auto& settings = mock().built.back();
  ASSERT_TRUE(settings.features.has_value());
  EXPECT_EQ(settings.features->position, (platform::LogicalPosition{10, 20}));
  EXPECT_EQ(settings.features->size, (platform::LogicalSize{300, 200}));
  EXPECT_EQ(settings.features->opener, opener);
  std::vector<std::string> order;
  for (const auto& call : mock().calls) {
    if (call == "title jorv-1" || call == "icon jorv-1" || call == "focus jorv-1") {
      order.push_back(call);
    }
  }
  EXPECT_THAT(order, ElementsAre("title jorv-1", "icon jorv-1", "focus jorv-1"));
}

// Unlike a user's window, a failed page window is reported on stderr and the request is denied.
TEST_F(NewWindowTest, a_failed_page_window_is_reported_and_denied) {
  mock().build_error = platform::Error{platform::ErrorKind::other, "no display"};
  ::testing::internal::CaptureStderr();
  auto answer = request(true, "https://app.example/");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[Jorv] Failed to open requested window: no display\n"));
  EXPECT_TRUE(std::holds_alternative<platform::NewWindowDeny>(answer));
  // Its number is gone all the same.
  mock().build_error.reset();
  request(true, "https://app.example/");
  EXPECT_TRUE(mock().windows_by_label.contains("jorv-2"));
}

// The handler captures the configuration at build time, so later changes to config do not reach
// it. The page window it builds gets the captured title and a handler of its own.
TEST_F(NewWindowTest, every_window_answers_pages_with_the_configuration_it_was_built_with) {
  config.windows.front().new_window = true;
  config.windows.front().title = "Built with";
  auto main_window = build_window_from_config(app(), config, framework, "jorv");
  ASSERT_TRUE(main_window.has_value());
  config.windows.front().new_window = false;
  config.windows.front().title = "Changed later";

  const auto& handler = mock().window("jorv").settings.new_window_handler;
  ASSERT_TRUE(handler);
  // Calls the handler directly, as the runtime would for a page on the main window, with default
  // features.
  auto answer = handler(*main_window, {*platform::Url::parse("https://app.example/x"), {}});
  ASSERT_TRUE(std::holds_alternative<platform::NewWindowCreated>(answer));
  EXPECT_EQ(mock().built.back().label, "jorv-1");
  EXPECT_EQ(mock().built.back().title, "Built with");
  // The window built for the page answers its own page's requests too.
  EXPECT_TRUE(mock().window("jorv-1").settings.new_window_handler);
}

}  // namespace
}  // namespace jorv
