// Start-up against the mock runtime: the order of plugins and hooks, the flags they capture, the
// context, and how start-up ends.

#include "lib/run.hpp"

#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app/context.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using platform::mock::control;
using platform::mock::MockApp;

// Each test starts from a reset mock control and sends every app the mock builds to one
// per-process folder under the temporary directory, which the destructor deletes. Tests change
// config, call run, then read the calls recorded by the last app built.
class StartUpTest : public ::testing::Test {
 protected:
  StartUpTest() {
    // control() is assigned anew, so a scenario, a build error or a last app from an earlier test
    // does not carry over.
    control() = {};
    root = std::filesystem::temp_directory_path() / ("jorv-start-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // The hook runs on each app the mock builds, so files the program writes, such as
    // last-url.txt, land under root.
    control().on_build = [this](MockApp& app) { app.root = root; };
  }
  ~StartUpTest() override { std::filesystem::remove_all(root); }

  // The document is serialized and passed to run_app together with the identity JSON from the
  // source tree, and the process exit code is returned.
  int run(const JorvConfig& document) {
    return run_app(testing::write_jorv_config(document),
                   testing::read_text(JORV_SOURCE_DIR "/config/identity.json"));
  }
  // This is only valid after a run that got as far as building an app.
  MockApp& last() { return *control().last; }
  // These are the plugin registrations in the order they were made.
  std::vector<std::string> plugins() { return last().calls_matching("plugin "); }

  JorvConfig config = testing::shipped_config();
  std::filesystem::path root;
};

TEST_F(StartUpTest, registers_the_plugins_in_order_with_the_window_state_flags) {
  const std::vector<std::string> all = {
      "plugin window-state 23", "plugin sign-in-redirect", "plugin http",           "plugin shell",
      "plugin notification",    "plugin opener",           "plugin single-instance"};
  EXPECT_EQ(run(config), 0);
  EXPECT_EQ(plugins(), all);

  // Fullscreen changes the window-state flag value from 23 to 32, and multi_instance drops the
  // single-instance plugin, which is last in the list.
  config.windows[0].fullscreen = true;
  config.multi_instance = true;
  EXPECT_EQ(run(config), 0);
  auto expected = all;
  expected[0] = "plugin window-state 32";
  expected.pop_back();
  EXPECT_EQ(plugins(), expected);
}

TEST_F(StartUpTest, setup_builds_the_hidden_main_window_and_starts_the_fallback) {
  // The scenario drives the mock once start-up has handed over. run_tasks executes the spawned
  // tasks, which is how the fallback's sleep and its show end up in the calls.
  control().scenario = [](MockApp& app) { app.run_tasks(); };
  EXPECT_EQ(run(config), 0);
  auto calls = last().calls;
  // The taskbar icon is taken once per process, by whichever test comes first.
  std::erase_if(calls, [](const std::string& call) { return call.starts_with("extract-icon"); });
  // Only the calls from setup onward are compared, so the plugin list checked by the previous test
  // is left out.
  auto after_plugins = std::find(calls.begin(), calls.end(), "setup");
  ASSERT_NE(after_plugins, calls.end());
  EXPECT_EQ(std::vector<std::string>(after_plugins, calls.end()),
            (std::vector<std::string>{"setup", "build jorv", "native-webview jorv",
                                      "remove-tray jorv-tray", "load-image png/tesmora_256.ico",
                                      "build-tray hide_app show_app quit", "spawn", "sleep 3000",
                                      "spawn", "show jorv", "icon jorv", "ended 0"}));
  // The main window is built hidden, and only the fallback's show makes it visible.
  EXPECT_FALSE(last().built.front().visible);

  // Started in the tray: no fallback, and the first page load shows nothing.
  config.windows[0].start_to_tray = true;
  // The mock runs as a Linux system, so the linux key is the one that counts, as the windows-only
  // case below confirms.
  config.system_tray.linux = true;
  control().scenario = [](MockApp& app) {
    app.page_load("jorv", platform::PageLoadEvent::finished, "https://app.example.com/");
    app.run_tasks();
  };
  EXPECT_EQ(run(config), 0);
  EXPECT_TRUE(last().calls_matching("spawn").empty());
  EXPECT_TRUE(last().calls_matching("show").empty());

  // The tray off for this system: start_to_tray alone does not hide the window.
  config.system_tray.linux = false;
  config.system_tray.windows = true;
  EXPECT_EQ(run(config), 0);
  EXPECT_EQ(last().calls_matching("show"), std::vector<std::string>{"show jorv"});
}

// saved says whether last-url.txt must exist after the run. Only the web page outside incognito is
// expected to write it.
TEST_F(StartUpTest, remembers_the_last_address_for_web_records_only) {
  struct Case {
    std::string url_type;
    bool incognito, saved;
  };
  for (auto c : {Case{"web", false, true}, Case{"web", true, false}, Case{"local", false, false}}) {
    // Each case starts without a root folder, so a file left by the previous case cannot pass for
    // this one's.
    std::filesystem::remove_all(root);
    config.windows[0].url_type = c.url_type;
    config.windows[0].incognito = c.incognito;
    control().scenario = [](MockApp& app) {
      app.page_load("jorv", platform::PageLoadEvent::finished, "https://app.example.com/next");
      app.run_tasks();
      // The page moves to a new address before the close, so a saved file must hold that address
      // and not the starting one.
      app.request_close("jorv");
    };
    EXPECT_EQ(run(config), 0);
    // The folder name is the identifier from identity.json, which the AppContext test checks.
    auto file = root / "config" / "com.jorv.a8788be" / "last-url.txt";
    EXPECT_EQ(std::filesystem::exists(file), c.saved) << c.url_type << c.incognito;
    if (c.saved) {
      EXPECT_EQ(testing::read_text(file), "https://app.example.com/next");
    }
  }
}

TEST_F(StartUpTest, hide_on_close_keeps_the_program_running) {
  config.windows[0].hide_on_close = true;
  control().scenario = [](MockApp& app) {
    // request_close returns false because the close is refused. The window is hidden instead, and
    // no exit code is set.
    EXPECT_FALSE(app.request_close("jorv"));
    app.run_tasks();
    EXPECT_FALSE(app.window("jorv").visible);
    EXPECT_FALSE(app.exit_code.has_value());
  };
  EXPECT_EQ(run(config), 0);
}

TEST_F(StartUpTest, a_failed_build_writes_one_line_and_exits_with_1) {
  // The build error's message is written to stderr on one line, and run_app returns 1.
  control().build_app_error = platform::Error{platform::ErrorKind::other, "no display"};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(config), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] A fatal error occurred while building the application: no display\n");
}

TEST_F(StartUpTest, a_failed_setup_ends_start_up) {
  // An unknown url_type is rejected inside setup. The mock records setup-failed with the message,
  // and the run ends with 134, not the build failure's 1.
  config.windows[0].url_type = "remote";
  EXPECT_EQ(run(config), 134);
  EXPECT_EQ(last().calls_matching("setup-failed"),
            std::vector<std::string>{"setup-failed url_type must be 'web' or 'local', got 'remote'"});
}

// These documents fail before any app is built, so the process itself exits. The ^ anchors each
// expected message at the very start of stderr.
TEST(StartUpDeathTest, unusable_documents_end_the_process_at_once) {
  std::string identity = testing::read_text(JORV_SOURCE_DIR "/config/identity.json");
  JorvConfig empty = testing::shipped_config();
  empty.windows.clear();
  EXPECT_DEATH(run_app(testing::write_jorv_config(empty), identity),
               "^jorv.json must define at least one window configuration\n");
  // For truncated JSON only the prefix is matched, because the parser's own detail follows it.
  EXPECT_DEATH(run_app("{", identity), "^Failed to parse jorv config: ");
  // The jorv document is valid, but the identity gives a number for identifier.
  EXPECT_DEATH(run_app(testing::write_jorv_config(testing::shipped_config()), "{\"identifier\": 1}"),
               "^Failed to parse platform config: identifier: expected a string\n");
}

TEST(AppContext, holds_the_identity_the_icons_and_the_platform_tray_entry) {
  auto identity = testing::identity();
  EXPECT_EQ(identity.product_name, "Tesmora");
  EXPECT_EQ(identity.identifier, "com.jorv.a8788be");
  EXPECT_EQ(identity.version, "1.0.0");
  EXPECT_TRUE(identity.global_page_api);
  EXPECT_FALSE(identity.csp.has_value());
  EXPECT_FALSE(identity.tray_icon.has_value());

  // The tray entry and both images come from the compiled assets, since the identity's own
  // tray_icon is empty.
  auto context = build_app_context(compiled_assets(), identity);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->config.tray_icon, (platform::TrayIconConfig{"jorv-tray", "png/quelby_512.png"}));
  EXPECT_FALSE(context->config.bundle.active);
  EXPECT_TRUE(context->config.bundle.targets.empty());
  EXPECT_EQ(context->config.bundle.icon, identity.bundle.icon);
  EXPECT_EQ(context->config.product_name, identity.product_name);
  EXPECT_EQ(context->config.identifier, identity.identifier);
  EXPECT_EQ(context->config.main_binary_name, identity.main_binary_name);
  EXPECT_EQ(context->config.frontend_dist, identity.frontend_dist);
  EXPECT_EQ(context->package_info.name, "Tesmora");
  EXPECT_EQ(context->package_info.version, (platform::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(context->package_info.description.size(), 55u);
  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon->width, 256u);
  // 262144 is 256 × 256 × 4, one RGBA quadruple per pixel of a square icon 256 pixels wide.
  EXPECT_EQ(context->default_window_icon->rgba.size(), 262144u);
  ASSERT_TRUE(context->tray_icon);
  EXPECT_EQ(context->tray_icon->rgba.size(), 1048576u);
  // Assets are keyed by paths with a leading slash, and /index.html is not among them.
  EXPECT_EQ(context->assets.count("/cli.js"), 1u);
  EXPECT_EQ(context->assets.count("/index.html"), 0u);
}

TEST(SemVer, reads_versions_and_refuses_the_rest) {
  struct Case {
    std::string text;
    bool ok;
  };
  // These cases refuse a two-part version, a leading zero in a core number, a numeric pre-release
  // identifier with a leading zero, an empty pre-release, an empty build identifier, trailing
  // space and a v prefix.
  const Case cases[] = {{"1.0.0", true},       {"0.10.2-rc.1+b5", true}, {"1.0", false},
                        {"01.0.0", false},     {"1.0.0-01", false},      {"1.0.0-", false},
                        {"1.0.0+a..b", false}, {"1.0.0 ", false},        {"v1.0.0", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::parse_semver(c.text).has_value(), c.ok) << c.text;
  // pre holds only the text between - and +, without the build metadata.
  EXPECT_EQ(platform::parse_semver("0.10.2-rc.1+b5")->pre, "rc.1");
}

}  // namespace
}  // namespace jorv
