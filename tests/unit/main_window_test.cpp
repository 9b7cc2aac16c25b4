// The main window's life and the window helpers, against the mock runtime.

#include "lib/main_window.hpp"

#include <gtest/gtest.h>

#include "app/window/helpers.hpp"
#include "lib/second_instance.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using platform::PageLoadEvent;

// Fixture over the mock runtime; shown is the flag the window handlers share to record that the
// main window was shown, and tests that rerun steps reset it.
class MainWindowTest : public testing::MockAppTest {
 protected:
  SharedFlag shown = std::make_shared<std::atomic<bool>>(false);

  // Passes one page-load event to handle_page_load with the fixture's shown flag; events default
  // to finished, in a window not started hidden.
  void load(const platform::Window& window, const std::string& url,
            PageLoadEvent event = PageLoadEvent::finished, bool start_hidden = false) {
    handle_page_load(window, {url, event}, shown, start_hidden);
  }
  // The mock logs each call as text such as "show jorv"; this returns only the show calls.
  std::vector<std::string> shows() { return mock().calls_matching("show "); }
};

// about:blank in either letter case and a started event must not show the window. The first
// finished load of a real address shows it once and sets its icon, and a second load must not show
// it again.
TEST_F(MainWindowTest, shows_the_main_window_once_at_its_first_real_page_load) {
  auto main = add_window("jorv", false);
  load(main, "about:blank");
  load(main, "ABOUT:blank");
  load(main, "https://app.example.com/", PageLoadEvent::started);
  mock().run_tasks();
  EXPECT_TRUE(shows().empty());
  EXPECT_FALSE(shown->load());

  load(main, "https://app.example.com/");
  load(main, "https://app.example.com/second");
  mock().run_tasks();
  EXPECT_EQ(shows(), std::vector<std::string>{"show jorv"});
  EXPECT_EQ(mock().calls_matching("icon "), std::vector<std::string>{"icon jorv"});

  // Hidden by the user: later loads leave it hidden.
  (void)main.hide();
  load(main, "https://app.example.com/third");
  mock().run_tasks();
  EXPECT_FALSE(mock().window("jorv").visible);
}

// In both orders exactly one show must happen, and the fallback must log "sleep 3000" once.
TEST_F(MainWindowTest, page_load_and_fallback_race_to_one_show) {
  auto main = add_window("jorv", false);
  for (bool fallback_first : {true, false}) {
    // Resets shared state so the second order starts exactly as the first did.
    shown->store(false);
    mock().calls.clear();
    mock().window("jorv").visible = false;
    if (fallback_first) {
      fallback_show_task(main, shown);
      load(main, "https://app.example.com/");
    } else {
      load(main, "https://app.example.com/");
      fallback_show_task(main, shown);
    }
    mock().run_tasks();
    EXPECT_EQ(shows().size(), 1u);
    EXPECT_EQ(mock().calls_matching("sleep"), std::vector<std::string>{"sleep 3000"});
  }
}

// With start_hidden, a finished load neither shows the window nor sets shown. With shown already
// true, neither the load nor the fallback shows it.
TEST_F(MainWindowTest, nothing_shows_by_itself_when_settled_or_started_in_the_tray) {
  auto main = add_window("jorv", false);
  load(main, "https://app.example.com/", PageLoadEvent::finished, /*start_hidden=*/true);
  mock().run_tasks();
  EXPECT_TRUE(shows().empty());
  EXPECT_FALSE(shown->load());

  shown->store(true);  // e.g. hidden from the tray before the page loaded
  load(main, "https://app.example.com/");
  fallback_show_task(main, shown);
  mock().run_tasks();
  EXPECT_TRUE(shows().empty());
}

// "jorv-1" is shown and focused at each load while hidden, and shown stays false; "popup" stays
// hidden.
TEST_F(MainWindowTest, additional_windows_show_at_every_load_when_hidden) {
  add_window("jorv", true);
  auto extra = add_window("jorv-1", false);
  auto other = add_window("popup", false);
  load(extra, "https://app.example.com/a");
  EXPECT_TRUE(mock().window("jorv-1").visible);
  (void)extra.hide();
  load(extra, "https://app.example.com/b");
  EXPECT_TRUE(mock().window("jorv-1").visible);
  // Two focus calls, one per load, including the load after the window was hidden again.
  EXPECT_EQ(mock().calls_matching("focus jorv-1").size(), 2u);
  load(other, "https://app.example.com/");
  EXPECT_FALSE(mock().window("popup").visible);
  EXPECT_FALSE(shown->load());
}

// Each case gives the label to close, whether the address is remembered and whether close hides
// the window, then the expected close_prevented and last-url.txt outcome. Only "jorv" with
// hide_on_close prevents the close, and only "jorv" with remember on saves.
TEST_F(MainWindowTest, close_requests_hide_or_close_and_save_the_address) {
  struct Case {
    std::string label;
    bool remember, hide_on_close;
    bool prevented, saved;
  };
  const Case cases[] = {
      {"jorv", true, false, false, true},  {"jorv", true, true, true, true},
      {"jorv", false, true, true, false},  {"jorv-1", true, true, false, false},
      {"jorv", false, false, false, false},
  };
  for (const auto& c : cases) {
    // Clearing the folder keeps an earlier case's saved file from satisfying the exists check.
    std::filesystem::remove_all(app_config_dir());
    auto main = add_window("jorv", true);
    mock().window("jorv").current_url = "https://app.example.com/board/3";
    auto target = c.label == "jorv" ? main : add_window(c.label, true);
    shown->store(false);
    mock().calls.clear();
    platform::WindowEvent event(platform::WindowEventKind::close_requested);
    handle_window_event(target, event, shown, c.remember, c.hide_on_close);
    mock().run_tasks();
    EXPECT_EQ(event.close_prevented(), c.prevented) << c.label;
    EXPECT_EQ(std::filesystem::exists(app_config_dir() / "last-url.txt"), c.saved) << c.label;
    if (c.prevented) {
      // A prevented close must make two calls in total between minimize and hide, and must leave
      // shown true.
      EXPECT_EQ(mock().calls_matching("minimize").size() + mock().calls_matching("hide").size(), 2u);
      EXPECT_TRUE(shown->load());
    }
  }
  // Other window events are left alone.
  auto main = add_window("jorv", true);
  platform::WindowEvent focus(platform::WindowEventKind::focused);
  handle_window_event(main, focus, shown, true, true);
  EXPECT_FALSE(focus.close_prevented());
}

// Only an http address that is not an error page is written. about:blank, an error page,
// exit_requested, and an exit with remember off each leave the first saved address in place.
TEST_F(MainWindowTest, saves_the_last_address_only_for_http_pages) {
  auto main = add_window("jorv", true);
  auto file = app_config_dir() / "last-url.txt";
  mock().window("jorv").current_url = "https://app.example.com/a?b#c";
  // The saved text keeps the query and fragment.
  handle_run_event(app(), {platform::RunEventKind::exit, 0}, true);
  EXPECT_EQ(testing::read_text(file), "https://app.example.com/a?b#c");

  mock().window("jorv").current_url = "about:blank";
  handle_run_event(app(), {platform::RunEventKind::exit, 0}, true);
  mock().window("jorv").current_url = "https://app.example.com/unreachable";
  mock().window("jorv").error_page = true;
  handle_run_event(app(), {platform::RunEventKind::exit, 0}, true);
  mock().window("jorv").error_page = false;
  mock().window("jorv").current_url = "https://app.example.com/later";
  handle_run_event(app(), {platform::RunEventKind::exit_requested, 0}, true);
  handle_run_event(app(), {platform::RunEventKind::exit, 0}, false);
  EXPECT_EQ(testing::read_text(file), "https://app.example.com/a?b#c");

  // A file where the folder should be: one line, nothing else lost.
  std::filesystem::remove_all(app_config_dir());
  // A plain file at the config folder's path makes the save fail; save_last_url must return
  // normally and print one line with the prefix.
  testing::write_text(app_config_dir(), "");
  ::testing::internal::CaptureStderr();
  save_last_url(app());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[Jorv] Could not save the last URL: ")) << err;
  // Removing the file lets later steps and tests create the folder again.
  std::filesystem::remove(app_config_dir());

  // An empty address is reported with its own message.
  mock().window("jorv").current_url = "";
  ::testing::internal::CaptureStderr();
  save_last_url(app());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] Could not save the last URL: the web view has no address\n");
}

// toggle_windows must hide every window only when one is visible and not minimized. Otherwise it
// shows and unminimizes all, focusing only "jorv". A failed visibility query counts as not in
// view, so two failing windows lead to a show.
TEST_F(MainWindowTest, toggles_show_and_hide_every_window) {
  struct State {
    bool visible, minimized, fail_visibility;
  };
  struct Case {
    std::vector<State> windows;  // jorv, jorv-1
    bool hides;
  };
  const Case cases[] = {
      {{{true, true, false}, {true, true, false}}, false},   // all minimized but visible
      {{{true, false, false}, {true, true, false}}, true},   // one in view
      {{{false, false, false}, {false, false, false}}, false},
      {{{true, false, true}, {true, false, true}}, false},   // queries fail: show
  };
  for (const auto& c : cases) {
    // The added windows' states are overwritten just below from the case.
    add_window("jorv");
    add_window("jorv-1");
    const char* labels[] = {"jorv", "jorv-1"};
    for (std::size_t i = 0; i < 2; ++i) {
      auto& w = mock().window(labels[i]);
      w.visible = c.windows[i].visible;
      w.minimized = c.windows[i].minimized;
      w.fail_visibility_query = c.windows[i].fail_visibility;
    }
    mock().calls.clear();
    toggle_windows(app());
    for (const char* label : labels) {
      EXPECT_EQ(mock().window(label).visible, !c.hides);
      if (!c.hides) {
        EXPECT_FALSE(mock().window(label).minimized);
      }
    }
    if (!c.hides) {
      EXPECT_EQ(mock().calls_matching("focus"), std::vector<std::string>{"focus jorv"});
    }
  }
}

// With no windows nothing is called. Without "jorv", the focus goes to "jorv-1" although "jorv-2"
// was added first.
TEST_F(MainWindowTest, show_all_focuses_the_main_window_or_the_first_listed) {
  show_all_windows(app());
  EXPECT_TRUE(mock().calls.empty());
  add_window("jorv-2", false);
  add_window("jorv-1", false);
  show_all_windows(app());
  EXPECT_EQ(mock().calls_matching("focus"), std::vector<std::string>{"focus jorv-1"});

  auto hidden = add_window("jorv-3", false);
  mock().window("jorv-3").fail_visibility_query = true;
  mock().calls.clear();
  show_window_if_hidden(hidden);  // a failed query counts as visible
  EXPECT_TRUE(mock().calls.empty());
}

// A second start with multi_window off must unminimize, show, set the icon and focus the main
// window in that order, and set shown.
TEST_F(MainWindowTest, second_start_brings_the_main_window_back) {
  auto main = add_window("jorv", false);
  mock().window("jorv").minimized = true;
  mock().calls.clear();
  handle_second_instance(app(), shown, /*multi_window=*/false);
  EXPECT_TRUE(shown->load());
  // The taskbar icon is taken once per process, by whichever test comes first.
  std::erase_if(mock().calls, [](const std::string& call) { return call.starts_with("extract"); });
  EXPECT_EQ(mock().calls, (std::vector<std::string>{"unminimize jorv", "show jorv", "icon jorv",
                                                    "focus jorv"}));
}

// Each case builds a fresh mock app and applies the icon twice with one cell. A present icon is
// sent both times from a single extraction; a missing icon or an unresolved executable is reported
// once and sends nothing.
TEST(TaskbarIcon, is_taken_once_and_a_failure_is_reported_once) {
  struct Case {
    bool has_icon, fail_path;
    std::string line;
    std::vector<std::string> sends;
  };
  // Each case runs in a fresh cell, twice.
  const Case cases[] = {
      {true, false, "", {"send-large-icon", "send-large-icon"}},
      {false, false, "extract", {}},
      {true, true, "[Jorv] Failed to resolve the app executable for its taskbar icon: gone\n", {}},
  };
  for (const auto& c : cases) {
    // Resetting the mock's global control keeps one case's settings out of the next.
    platform::mock::control() = {};
    auto built = platform::build_app({}, {});
    ASSERT_TRUE(built);
    auto app = built->handle();
    auto& mock = platform::mock::of(app);
    mock.root = "/nowhere";
    if (c.has_icon) mock.program_icon = platform::NativeIcon{std::make_shared<int>(1)};
    if (c.fail_path) mock.executable_error = platform::Error{platform::ErrorKind::not_found, "gone"};
    platform::WindowSettings settings;
    settings.label = "jorv";
    auto window = app.build_window(settings);
    TaskbarIconCell cell;
    ::testing::internal::CaptureStderr();
    reapply_window_icon(*window, cell);
    reapply_window_icon(*window, cell);
    std::string err = ::testing::internal::GetCapturedStderr();
    // "extract" marks the case whose expected line names the program path under mock.root, so that
    // line is spelled out here.
    if (c.line == "extract") {
      EXPECT_EQ(err, "[Jorv] Failed to extract the taskbar icon from /nowhere/jorv-tesmora.\n");
    } else {
      EXPECT_EQ(err, c.line);
    }
    EXPECT_EQ(mock.calls_matching("send-large-icon"), c.sends);
    // The cell keeps the first result, so extraction runs at most once across both calls.
    EXPECT_LE(mock.calls_matching("extract-icon").size(), 1u);
  }
}

// A refused icon or a missing native handle is reported once. Nothing is printed when the window
// has closed or when visibility queries go unanswered.
TEST(TaskbarIcon, a_refusal_is_reported_unless_the_window_has_closed) {
  struct Case {
    bool fail_icon, fail_handle, closed, silent;  // silent: answers nothing, as when the loop has ended
    std::string err;
  };
  const Case cases[] = {
      {true, false, false, false, "[Jorv] Failed to re-apply the window icon: icon refused\n"},
      {false, true, false, false,
       "[Jorv] Failed to resolve the window handle for its taskbar icon: no native window\n"},
      {true, true, true, false, ""},
      {true, true, false, true, ""},
  };
  for (const auto& c : cases) {
    platform::mock::control() = {};
    platform::AppContext context;
    context.default_window_icon = platform::Image{};
    auto built = platform::build_app({}, std::move(context));
    ASSERT_TRUE(built);
    auto app = built->handle();
    auto& mock = platform::mock::of(app);
    mock.program_icon = platform::NativeIcon{std::make_shared<int>(1)};
    platform::WindowSettings settings;
    settings.label = "jorv";
    auto window = app.build_window(settings);
    ASSERT_TRUE(window);
    mock.window("jorv").fail_set_icon = c.fail_icon;
    mock.window("jorv").fail_native_handle = c.fail_handle;
    mock.window("jorv").fail_visibility_query = c.silent;
    if (c.closed) {
      // The close must succeed, or the closed case would test nothing.
      ASSERT_TRUE(mock.request_close("jorv"));
    }
    TaskbarIconCell cell;
    ::testing::internal::CaptureStderr();
    reapply_window_icon(*window, cell);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }
}

}  // namespace
}  // namespace jorv
