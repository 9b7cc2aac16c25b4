// The window builder against the mock runtime: what the main window is built with.

#include "app/window/builder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "mock_fixture.hpp"

namespace jorv {
namespace {

using platform::mock::control;

// Each test edits the first window record of `config`, builds through the real builder against the
// mock runtime, and inspects the `WindowSettings` the mock recorded.
class WindowBuilderTest : public testing::MockAppTest {
 protected:
  // Calls `front()` on `config.windows`, so the list must not be empty; the empty-list check below
  // works on a copy so this stays valid.
  WindowConfig& first() { return config.windows.front(); }

  // The label defaults to the main window's. A failed build is reported through the expectation
  // with its error message. The return value is the mock's most recent record, which is the window
  // just built only when the build succeeded.
  platform::WindowSettings build(const std::string& label = "jorv") {
    auto window = build_window_from_config(app(), config, framework, label);
    EXPECT_TRUE(window.has_value()) << (window ? "" : window.error().message);
    return mock().built.back();
  }

  static std::string start_address(const platform::WindowSettings& settings) {
    if (auto* external = std::get_if<platform::ExternalUrl>(&settings.url)) {
      return "external " + std::string(external->url.href());
    }
    return "path " + std::get<platform::AppPath>(settings.url).path;
  }
};

// Builds once with every visual field set and checks each one as the mock recorded it. The main
// window is built hidden and unfocused. Its data directory is created on disk under the fixture
// root, not only named. Its navigation handler returns true, so an outside address is let through.
TEST_F(WindowBuilderTest, builds_the_main_window_hidden_from_the_first_record) {
  first().title = "Board";
  first().width = 1200;
  first().height = 780;
  first().dark_mode = true;
  first().hide_window_decorations = true;
  // The builder takes the `linux` entry of the user-agent table here.
  config.user_agent.linux = "Agent/1";
  auto settings = build();
  EXPECT_EQ(settings.label, "jorv");
  EXPECT_EQ(start_address(settings), "path " + first().url);
  EXPECT_FALSE(settings.visible);
  EXPECT_EQ(settings.title, "Board");
  EXPECT_EQ(settings.user_agent, "Agent/1");
  EXPECT_EQ(settings.inner_size, (platform::LogicalSize{1200, 780}));
  EXPECT_EQ(settings.theme, platform::Theme::dark);
  EXPECT_FALSE(settings.decorations);
  EXPECT_EQ(settings.data_directory, root / "config" / "Tesmora");
  EXPECT_TRUE(std::filesystem::is_directory(root / "config" / "Tesmora"));
  EXPECT_TRUE(settings.navigation_handler(*platform::Url::parse("https://elsewhere.example/")));
  EXPECT_FALSE(settings.features.has_value());
  EXPECT_FALSE(settings.focused);
}

// The first script assigns the serialized record to `window.jorvConfig`. The first four scripts
// run in every frame and the rest only in the main frame. Enabling find adds one more main-frame
// script at the end, so there are 11 scripts instead of 10.
TEST_F(WindowBuilderTest, registers_the_start_scripts_in_order_with_their_frames) {
  for (bool enable_find : {false, true}) {
    first().enable_find = enable_find;
    auto scripts = start_scripts(first());
    ASSERT_EQ(scripts.size(), enable_find ? 11u : 10u);
    EXPECT_EQ(scripts[0].text, "window.jorvConfig = " + write_window_config(first()));
    std::vector<bool> main_frame_only;
    for (const auto& script : scripts) main_frame_only.push_back(script.main_frame_only);
    std::vector<bool> expected = {false, false, false, false, true, true, true, true, true, true};
    if (enable_find) expected.push_back(true);
    EXPECT_EQ(main_frame_only, expected);
    EXPECT_EQ(scripts.back().text, "");
  }
}

// The configured 1200x780 is divided by the monitor scale, so 1.5 gives 800x520 and 2.0 gives
// 600x390. The minimum size is never scaled. A minimum is set when either side is positive, and
// its zero side is filled with the configured size: `min_width` 800 gives {800, 780}. Zero or
// negative on both sides gives no minimum, and no monitor counts as scale 1.
TEST_F(WindowBuilderTest, scales_the_inner_size_but_not_the_minimum_size) {
  struct Case {
    std::optional<double> scale;
    double min_width, min_height;
    platform::LogicalSize inner;
    std::optional<platform::LogicalSize> minimum;
  };
  const Case cases[] = {
      {1.5, 800, 0, {800, 520}, platform::LogicalSize{800, 780}},
      {1.5, 0, 600, {800, 520}, platform::LogicalSize{1200, 600}},
      {2.0, 0, 0, {600, 390}, std::nullopt},
      {1.0, -5, -1, {1200, 780}, std::nullopt},
      {std::nullopt, 0, 0, {1200, 780}, std::nullopt},  // no monitor: scale 1
  };
  for (const auto& c : cases) {
    first().width = 1200;
    first().height = 780;
    first().min_width = c.min_width;
    first().min_height = c.min_height;
    mock().monitor_scale = c.scale;
    auto settings = build();
    EXPECT_EQ(settings.inner_size, c.inner);
    EXPECT_EQ(settings.min_inner_size, c.minimum);
  }
  // A failing scale query falls back to the unscaled size instead of failing the build.
  mock().scale_error = platform::Error{platform::ErrorKind::other, "no display"};
  EXPECT_EQ(build().inner_size, (platform::LogicalSize{1200, 780}));
}

TEST_F(WindowBuilderTest, composes_browser_arguments_and_proxy) {
  const std::string fixed =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--disable-blink-features=AutomationControlled";
  struct Case {
    std::string proxy_url;
    bool ignore_certificates, wasm;
    std::string tail;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"", false, false, "", std::nullopt},
      {"", true, true,
       " --ignore-certificate-errors --enable-features=SharedArrayBuffer --enable-unsafe-webgpu",
       std::nullopt},
      {"socks5://proxy.example", false, false, " --proxy-server=socks5://proxy.example:1080",
       "socks5://proxy.example"},
      {"http://proxy.example", false, false, " --proxy-server=http://proxy.example:80",
       "http://proxy.example/"},
      {"http://proxy.example:3128", false, false, " --proxy-server=http://proxy.example:3128",
       "http://proxy.example:3128/"},
      {"socks5://10.0.0.1:9050", false, false, " --proxy-server=socks5://10.0.0.1:9050",
       "socks5://10.0.0.1:9050"},
      {"https://proxy.example:8443", false, false, "", "https://proxy.example:8443/"},
      {"proxyhost:8080", false, false, "", "proxyhost:8080"},
      {"10.0.0.1:8080", false, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    config.proxy_url = c.proxy_url;
    first().ignore_certificate_errors = c.ignore_certificates;
    first().enable_wasm = c.wasm;
    auto settings = build();
    EXPECT_EQ(settings.browser_args, fixed + c.tail) << c.proxy_url;
    std::optional<std::string> proxy;
    // Compared as the href string; the optional stays empty when the builder set no proxy.
    if (settings.proxy) proxy = std::string(settings.proxy->href());
    EXPECT_EQ(proxy, c.proxy) << c.proxy_url;
  }
}

// The last address is used only when all of these hold: the main window's label, url_type "web",
// no incognito, and a file holding an http(s) URL. A trailing newline is dropped. Other schemes,
// text that is not a URL and a missing file all fall back to the configured path without printing
// anything.
TEST_F(WindowBuilderTest, reopens_the_main_window_at_the_last_address_when_allowed) {
  struct Case {
    std::string file;  // "" = no file
    std::string label;
    std::string url_type;
    bool incognito;
    std::string expected;  // "" = the configured address
  };
  const Case cases[] = {
      {"https://app.example.com/tesmora/board/7\n", "jorv", "web", false,
       "external https://app.example.com/tesmora/board/7"},
      {"http://127.0.0.1:8080/x", "jorv", "web", false, "external http://127.0.0.1:8080/x"},
      {"file:///etc/passwd", "jorv", "web", false, ""},
      {"not a url", "jorv", "web", false, ""},
      {"", "jorv", "web", false, ""},
      {"https://app.example.com/other", "jorv-1", "web", false, ""},
      {"https://app.example.com/other", "jorv", "web", true, ""},
      {"https://app.example.com/other", "jorv", "local", false, ""},
  };
  for (const auto& c : cases) {
    // The config folder is wiped each round so an earlier case's file cannot leak into the next.
    std::filesystem::remove_all(app_config_dir());
    if (!c.file.empty()) testing::write_text(app_config_dir() / "last-url.txt", c.file);
    first().url_type = c.url_type;
    first().incognito = c.incognito;
    ::testing::internal::CaptureStderr();
    auto settings = build(c.label);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.file;
    EXPECT_EQ(start_address(settings), c.expected.empty() ? "path " + first().url : c.expected)
        << c.file << " " << c.label;
    // The page still sees the configured record.
    EXPECT_EQ(settings.start_scripts[0].text, "window.jorvConfig = " + write_window_config(first()));
  }
}

// A file that is not UTF-8, a FIFO, a folder or more than 2 MiB each give exactly one stderr line,
// and the configured path is kept.
TEST_F(WindowBuilderTest, reports_an_unreadable_last_address_and_keeps_the_configured_one) {
  const std::filesystem::path file = app_config_dir() / "last-url.txt";
  const std::string address = "https://app.example.com/";
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"not UTF-8", [&] { testing::write_text(file, address + "\xff\xfe"); }},
      // Opening a FIFO for reading would wait for a writer for ever.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a folder", [&] { std::filesystem::create_directories(file); }},
      {"longer than 2 MiB",
       [&] { testing::write_text(file, address + std::string(2 * 1024 * 1024, 'a')); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(app_config_dir());
    std::filesystem::create_directories(app_config_dir());
    c.make();
    ::testing::internal::CaptureStderr();
    auto settings = build();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[Jorv] Could not read the last URL: ")) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    EXPECT_EQ(start_address(settings), "path " + first().url) << c.name;
  }

  // An address of exactly 2 MiB is still one.
  std::filesystem::remove_all(app_config_dir());
  // Padding brings the text to exactly 2,097,152 bytes, which shows the size limit is inclusive.
  std::string longest = address + "?q=";
  longest += std::string(2 * 1024 * 1024 - longest.size(), 'a');
  testing::write_text(file, longest);
  ::testing::internal::CaptureStderr();
  auto settings = build();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(start_address(settings), "external " + longest);

  // A failing config-dir lookup prints a different one-line message, and the window is still
  // built, as `build()` expects success.
  mock().app_config_dir_error = platform::Error{platform::ErrorKind::not_found, "no home"};
  ::testing::internal::CaptureStderr();
  settings = build();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] Could not locate the last URL: no home\n");
}

// `url_type` is matched case-sensitively, so "Web" is refused with `invalid_input`.
TEST_F(WindowBuilderTest, refuses_what_it_cannot_build) {
  first().url_type = "Web";
  auto window = build_window_from_config(app(), config, framework, "jorv");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), (platform::Error{platform::ErrorKind::invalid_input,
                                             "url_type must be 'web' or 'local', got 'Web'"}));
  first().url_type = "local";
  first().url = "index.html";
  EXPECT_EQ(start_address(build()), "path index.html");

  // Works on a copy so `config.windows` keeps its record for `first()`.
  JorvConfig empty = config;
  empty.windows.clear();
  window = build_window_from_config(app(), empty, framework, "jorv");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().kind, platform::ErrorKind::invalid_data);
  EXPECT_EQ(window.error().message, "jorv.json must define at least one window configuration");

  // The lookup error comes back as `not_found` with the cause appended.
  mock().config_dir_error = platform::Error{platform::ErrorKind::other, "HOME is unset"};
  window = build_window_from_config(app(), config, framework, "jorv");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), (platform::Error{platform::ErrorKind::not_found,
                                             "Failed to resolve config dir: HOME is unset"}));
  // Cleared so the following builds resolve the folder again.
  mock().config_dir_error.reset();

  // A file where the data folder should be.
  std::filesystem::remove_all(root / "config" / "Tesmora");
  // A plain file at the data folder's path makes directory creation fail, and the error names that
  // path.
  testing::write_text(root / "config" / "Tesmora", "");
  window = build_window_from_config(app(), config, framework, "jorv");
  ASSERT_FALSE(window);
  EXPECT_TRUE(window.error().message.starts_with("Can't create dir " +
                                                 (root / "config" / "Tesmora").string() + ": "))
      << window.error().message;
  // Removed so the next build gets past folder creation and reaches the mock's build step.
  std::filesystem::remove(root / "config" / "Tesmora");

  mock().build_error = platform::Error{platform::ErrorKind::other, "no display"};
  window = build_window_from_config(app(), config, framework, "jorv");
  ASSERT_FALSE(window);
  // A runtime build error is passed through with its message unchanged.
  EXPECT_EQ(window.error().message, "no display");
}

// An unset title takes the product name. An explicitly empty title stays empty. With no product
// name, the title is empty and the data folder falls back to the fixed name shown.
TEST_F(WindowBuilderTest, names_title_and_data_folder_after_the_product_or_jorv) {
  first().title.reset();
  EXPECT_EQ(build().title, "Tesmora");
  first().title = "";
  EXPECT_EQ(build().title, "");
  first().title.reset();
  framework.product_name.reset();
  auto settings = build();
  EXPECT_EQ(settings.title, "");
  EXPECT_EQ(settings.data_directory, root / "config" / "jorv");
}

// Autosave ends up true only when it is enabled and the window is not incognito. `false` is also
// sent explicitly, once per build, so each case's record holds exactly one value.
TEST_F(WindowBuilderTest, sets_password_autosave_both_ways) {
  struct Case {
    bool autosave, incognito, expected;
  };
  for (auto c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    // Cleared so each case sees only the value its own build sent.
    control().password_autosave.clear();
    first().password_autosave = c.autosave;
    first().incognito = c.incognito;
    build();
    EXPECT_EQ(control().password_autosave, std::vector<bool>{c.expected});
  }
  // Native access refused: one line, and the window is still built.
  mock().native_webview_refused = true;
  ::testing::internal::CaptureStderr();
  // Refused native access costs one stderr line, but the build still succeeds.
  auto window = build_window_from_config(app(), config, framework, "jorv");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] Failed to access WebView2 for password autosave: the web view is gone\n");
  EXPECT_TRUE(window.has_value());
}

}  // namespace
}  // namespace jorv
