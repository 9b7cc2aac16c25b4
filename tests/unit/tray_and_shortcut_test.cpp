// The tray, its handlers and the activation shortcut, against the mock runtime; the accelerator
// parse on its own.

#include <gtest/gtest.h>

#include <thread>

#include "lib/activation_shortcut.hpp"
#include "lib/setup.hpp"
#include "lib/tray.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using namespace std::chrono_literals;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::Shortcut;
using platform::ShortcutState;
using platform::TrayIconEventKind;
namespace modifier = platform::modifier;

// Modifier synonyms fold into one bit each: Alt and Option, Super, Cmd and Command, and the
// CommandOrControl forms all become control. Repeated modifiers combine, spaces around pieces are
// ignored, and key aliases map to one code name, such as Up to ArrowUp, Esc to Escape, Return to
// Enter and / to Slash.
TEST(AcceleratorParse, reads_modifier_words_and_key_names_in_any_case) {
  struct Case {
    std::string text;
    Shortcut expected;
  };
  const Case cases[] = {
      {"Control+Shift+K", {modifier::control | modifier::shift, "KeyK"}},
      {"ctrl + shift + k", {modifier::control | modifier::shift, "KeyK"}},
      {"CTRL+SHIFT+KEYK", {modifier::control | modifier::shift, "KeyK"}},
      {"  Shift+Ctrl+K  ", {modifier::control | modifier::shift, "KeyK"}},
      {"Alt+Option+Space", {modifier::alt, "Space"}},
      {"Super+Cmd+Command+F5", {modifier::super, "F5"}},
      {"CommandOrControl+1", {modifier::control, "Digit1"}},
      {"CmdOrCtrl+Digit0", {modifier::control, "Digit0"}},
      {"commandorctrl+Up", {modifier::control, "ArrowUp"}},
      {"CmdOrControl+arrowleft", {modifier::control, "ArrowLeft"}},
      {"F24", {0, "F24"}},
      {"Ctrl+Esc", {modifier::control, "Escape"}},
      {"Alt+Return", {modifier::alt, "Enter"}},
      {"Ctrl+Numpad7", {modifier::control, "Numpad7"}},
      {"Ctrl+/", {modifier::control, "Slash"}},
  };
  for (const auto& c : cases) {
    auto parsed = platform::parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Each error message must contain the reason text. In the two-key case the message also names both
// parsed codes.
TEST(AcceleratorParse, refuses_empty_pieces_two_keys_no_key_and_unknown_names) {
  struct Case {
    std::string text, reason;
  };
  const Case cases[] = {
      {"Ctrl+Shift+", "empty piece"},  {"Ctrl++K", "empty piece"},
      {"", "empty piece"},             {"Ctrl+K+L", "more than one key ('KeyK' and 'KeyL')"},
      {"Ctrl+Shift", "no key"},        {"Ctrl+Foo", "unknown key 'Foo'"},
      {"Ctrl+F25", "unknown key"},     {"Ctrl+F0", "unknown key"},
      {"Ctrl+Digit10", "unknown key"},
  };
  for (const auto& c : cases) {
    auto parsed = platform::parse_accelerator(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    // Only part of the message is checked, so these reasons can sit inside longer texts, such as
    // the fuller empty-piece line in the ShortcutTest failure cases.
    EXPECT_NE(parsed.error().message.find(c.reason), std::string::npos)
        << c.text << ": " << parsed.error().message;
  }
}

// values() builds the SetupValues that setup_app takes from the fixture's framework and config.
// shown is the flag passed as main_window_shown: tests reset it to false, then check which
// handlers set it.
class TrayTest : public testing::MockAppTest {
 protected:
  SharedFlag shown = std::make_shared<std::atomic<bool>>(false);

  SetupValues values() {
    // A local page: no remote-origin capability to grant, which is another test's subject.
    config.windows[0].url_type = "local";
    // With the tray on, start_hidden_in_tray true and an empty activation shortcut, no shortcut
    // plugin is registered unless ShortcutTest supplies text.
    return SetupValues{.framework_config = framework,
                       .jorv_config = config,
                       .activation_shortcut = "",
                       .main_window_shown = shown,
                       .tray_enabled = true,
                       .start_fullscreen = false,
                       .multi_window = false,
                       .start_hidden_in_tray = true};
  }
  std::vector<std::string> item_texts() {
    std::vector<std::string> texts;
    for (const auto& item : mock().tray->menu) texts.push_back(item.text);
    return texts;
  }
};

TEST_F(TrayTest, menu_reads_new_window_only_with_multi_window) {
  ASSERT_TRUE(setup_app(app(), values()).has_value());
  // The tray is built with three item ids in menu order. A New Window item is added in front only
  // when multi_window is set.
  EXPECT_EQ(mock().calls_matching("build-tray"),
            std::vector<std::string>{"build-tray hide_app show_app quit"});
  EXPECT_EQ(item_texts(), (std::vector<std::string>{"Hide", "Show", "Quit"}));
  // The platform's own entry goes before the program's tray is built.
  EXPECT_EQ(mock().calls_matching("remove-tray"), std::vector<std::string>{"remove-tray jorv-tray"});

  auto multi = values();
  multi.multi_window = true;
  // The same mock app is set up twice. Clearing the calls keeps the second setup's records apart
  // from the first.
  mock().calls.clear();
  ASSERT_TRUE(setup_app(app(), std::move(multi)).has_value());
  EXPECT_EQ(item_texts(), (std::vector<std::string>{"New Window", "Hide", "Show", "Quit"}));
  for (const auto& item : mock().tray->menu) EXPECT_TRUE(item.enabled);
}

// Even with the tray off, the platform's own tray entry is removed.
TEST_F(TrayTest, without_the_tray_only_the_platform_entry_is_removed) {
  auto off = values();
  off.tray_enabled = false;
  ASSERT_TRUE(setup_app(app(), std::move(off)).has_value());
  EXPECT_TRUE(mock().calls_matching("build-tray").empty());
  EXPECT_EQ(mock().calls_matching("remove-tray"), std::vector<std::string>{"remove-tray jorv-tray"});
}

TEST_F(TrayTest, icon_is_the_configured_file_else_the_window_icon_else_none) {
  config.system_tray_path = "icons/tray.png";
  // This is a 2×1 image whose bytes differ from the window icon's {1, 2, 3, 4}, so the test can
  // tell which one the tray received.
  platform::LoadedImage configured{2, 1, {9, 9, 9, 9, 8, 8, 8, 8}};

  // Registering the image under the configured path is what makes the mock's load-image succeed.
  mock().images["icons/tray.png"] = configured;
  ASSERT_TRUE(setup_app(app(), values()).has_value());
  EXPECT_EQ(mock().tray->icon->rgba, configured.rgba);
  EXPECT_EQ(mock().calls_matching("load-image"),
            std::vector<std::string>{"load-image icons/tray.png"});

  // Unreadable: the window icon, silently.
  mock().images.clear();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app(), values()).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // {1, 2, 3, 4} are the bytes of the fixture's default window icon, used when the configured file
  // cannot be loaded.
  EXPECT_EQ(mock().tray->icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // Nothing configured and no window icon: a line, and a tray without an icon.
  config.system_tray_path = "";
  mock().context.default_window_icon.reset();
  mock().calls.clear();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app(), values()).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] No tray icon available; tray will build without an icon.\n");
  EXPECT_FALSE(mock().tray->icon.has_value());
  // With no path configured nothing is loaded at all; no load is attempted and then failed.
  EXPECT_TRUE(mock().calls_matching("load-image").empty());
}

TEST_F(TrayTest, a_tray_that_cannot_be_built_ends_setup) {
  mock().tray_error = platform::Error{platform::ErrorKind::other, "no tray here"};
  auto result = setup_app(app(), values());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "no tray here");
  // The tray is built after the main window, so building jorv is already recorded when the tray
  // error ends setup.
  EXPECT_FALSE(mock().calls_matching("build jorv").empty());
}

TEST_F(TrayTest, menu_items_hide_show_and_quit_with_the_save_flags) {
  // The test runs once windowed and once fullscreen, because the state flags saved on quit depend
  // on start_fullscreen: 31 or 63.
  for (bool fullscreen : {false, true}) {
    auto setup = values();
    setup.start_fullscreen = fullscreen;
    // The previous round's quit set exit_code, so it is cleared for the final check to see this
    // round's exit.
    mock().exit_code.reset();
    ASSERT_TRUE(setup_app(app(), std::move(setup)).has_value());
    // A second window shows that hide and show act on every window. It is erased at the end of
    // each round so the next setup starts with only the main window.
    add_window("jorv-1");
    mock().calls.clear();
    shown->store(false);

    mock().tray_menu("hide_app");
    EXPECT_TRUE(shown->load());
    // Hide acts on both windows, the main one first.
    EXPECT_EQ(mock().calls, (std::vector<std::string>{"hide jorv", "hide jorv-1"}));

    mock().calls.clear();
    shown->store(false);
    mock().tray_menu("show_app");
    EXPECT_TRUE(shown->load());
    EXPECT_TRUE(mock().window("jorv").visible && mock().window("jorv-1").visible);
    // Show makes both windows visible but focuses only the main one.
    EXPECT_EQ(mock().calls_matching("focus"), std::vector<std::string>{"focus jorv"});

    mock().calls.clear();
    mock().tray_menu("Quit");  // ids compare exactly
    // Neither the wrong-case id nor the empty id records any call.
    mock().tray_menu("");
    EXPECT_TRUE(mock().calls.empty());

    // Quit saves the window state before exiting with code 0.
    mock().tray_menu("quit");
    EXPECT_EQ(mock().calls, (std::vector<std::string>{
                                "save-window-state " + std::string(fullscreen ? "63" : "31"),
                                "exit 0"}));
    EXPECT_EQ(mock().exit_code, 0);
    mock().windows_by_label.erase("jorv-1");
  }
}

// Only a click with the left button in the up state toggles. Every other kind, button or state is
// paired with the remaining values of that combination, so each one fails on its own.
TEST_F(TrayTest, only_a_left_click_released_toggles_the_windows) {
  ASSERT_TRUE(setup_app(app(), values()).has_value());
  // The window starts visible, so the one toggling case shows up as a change to hidden.
  mock().window("jorv").visible = true;
  struct Case {
    TrayIconEventKind kind;
    MouseButton button;
    MouseButtonState state;
    bool toggles;
  };
  const Case cases[] = {
      {TrayIconEventKind::click, MouseButton::left, MouseButtonState::down, false},
      {TrayIconEventKind::click, MouseButton::right, MouseButtonState::up, false},
      {TrayIconEventKind::click, MouseButton::middle, MouseButtonState::up, false},
      {TrayIconEventKind::double_click, MouseButton::left, MouseButtonState::up, false},
      {TrayIconEventKind::enter, MouseButton::left, MouseButtonState::up, false},
      {TrayIconEventKind::move, MouseButton::left, MouseButtonState::up, false},
      {TrayIconEventKind::leave, MouseButton::left, MouseButtonState::up, false},
      {TrayIconEventKind::click, MouseButton::left, MouseButtonState::up, true},
  };
  for (const auto& c : cases) {
    shown->store(false);
    bool before = mock().window("jorv").visible;
    mock().tray_icon({c.kind, c.button, c.state});
    // Visibility before and after is compared instead of a fixed value, so the check holds
    // whichever way a toggle goes.
    EXPECT_EQ(mock().window("jorv").visible != before, c.toggles) << int(c.kind) << int(c.button);
    EXPECT_EQ(shown->load(), c.toggles);
  }
}

// set_up runs setup with the tray off and the given shortcut text. at moves the mock clock to an
// offset from start and fires the shortcut at that instant.
class ShortcutTest : public TrayTest {
 protected:
  // This is the parse result expected for every spelling of Ctrl+Shift+K used below.
  const Shortcut configured{modifier::control | modifier::shift, "KeyK"};

  void set_up(const std::string& text) {
    auto setup = values();
    setup.tray_enabled = false;
    setup.activation_shortcut = text;
    ASSERT_TRUE(setup_app(app(), std::move(setup)).has_value());
  }
  void at(std::chrono::milliseconds since_setup, const Shortcut& pressed,
          ShortcutState state = ShortcutState::pressed) {
    mock().clock = start + since_setup;
    mock().shortcut(pressed, state);
  }
  bool main_visible() { return mock().window("jorv").visible; }

  // A fixed steady-clock point makes every step time an exact offset. Tests set the clock to start
  // before set_up, since the debounce counts from setup.
  std::chrono::steady_clock::time_point start{std::chrono::hours(5)};
};

TEST_F(ShortcutTest, registers_the_parsed_shortcut_with_one_plugin) {
  mock().clock = start;
  set_up(" ctrl + SHIFT + k ");
  EXPECT_EQ(mock().calls_matching("plugin global-shortcut").size(), 1u);
  // The untrimmed, mixed-case text parses to the same Shortcut, and the single binding needs the
  // plugin registered only once.
  EXPECT_EQ(mock().shortcuts, std::vector<Shortcut>{configured});
}

TEST_F(ShortcutTest, toggles_at_most_once_per_300_ms_counted_from_setup) {
  mock().clock = start;
  set_up("Ctrl+Shift+K");
  struct Step {
    std::chrono::milliseconds at;
    bool configured;
    ShortcutState state;
    bool visible_after;
  };
  // Built hidden. Releases count like presses; any shortcut moves the debounce on.
  const Step steps[] = {
      {299ms, true, ShortcutState::pressed, false},    // too soon after set-up
      {300ms, true, ShortcutState::pressed, true},     // toggles: shown
      {450ms, true, ShortcutState::released, true},    // a quick tap's release is swallowed
      {800ms, true, ShortcutState::pressed, false},    // hidden
      {1200ms, true, ShortcutState::released, true},   // held long: the release toggles again
      {1600ms, false, ShortcutState::pressed, true},   // another shortcut: no toggle
      {1800ms, true, ShortcutState::pressed, true},    // ... but it reset the 300 ms
      {1900ms, true, ShortcutState::pressed, false},
  };
  for (const auto& step : steps) {
    at(step.at, step.configured ? configured : Shortcut{modifier::alt, "KeyK"}, step.state);
    EXPECT_EQ(main_visible(), step.visible_after) << step.at.count();
  }
  // The flag stays set after the final hide.
  EXPECT_TRUE(shown->load());
}

TEST_F(ShortcutTest, counts_the_time_the_keys_moved_not_when_the_event_was_read) {
  mock().clock = start;
  set_up("Ctrl+Shift+K");
  at(1s, configured);
  ASSERT_TRUE(main_visible());
  // A tap's release, stamped 20 ms after its press, read 500 ms later behind a busy loop.
  mock().clock = start + 1500ms;
  // The third argument is the time stamped on the event, and the debounce uses it instead of the
  // clock. This release is 20 ms after the press at 1000 ms, so it is swallowed.
  mock().shortcut(configured, ShortcutState::released, start + 1020ms);
  EXPECT_TRUE(main_visible()) << "a quick tap toggled twice";
  // A hold of 400 ms read as late still toggles on its release.
  at(2s, configured);
  ASSERT_FALSE(main_visible());
  mock().clock = start + 3s;
  // 2400 ms is 400 ms after the press at 2 s, so this release toggles even though it is read at 3
  // s.
  mock().shortcut(configured, ShortcutState::released, start + 2400ms);
  EXPECT_TRUE(main_visible());
}

TEST_F(ShortcutTest, concurrent_presses_toggle_once) {
  mock().clock = start + 1s;  // set-up long ago; every call sees the same instant
  set_up("Ctrl+Shift+K");
  mock().clock = start + 2s;
  // Eight threads fire the same press at one instant. A single show proves the debounce check and
  // its update act as one step.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { mock().shortcut(configured, ShortcutState::pressed); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mock().calls_matching("show jorv").size(), 1u);
}

// Parse errors and a plugin failure leave nothing bound, while a bind failure still records one
// register-shortcut call. In every case setup succeeds, and the main window is built.
TEST_F(ShortcutTest, failures_are_lines_and_setup_goes_on) {
  struct Case {
    std::string text;
    std::optional<platform::Error> plugin_error, bind_error;
    std::string line;
    bool bound;
  };
  const platform::Error refused{platform::ErrorKind::other, "refused"};
  const Case cases[] = {
      {"Ctrl+Shift+", {}, {},
       "[Jorv] Invalid activation shortcut 'Ctrl+Shift+': an empty piece where a modifier or key "
       "belongs\n",
       false},
      {"Ctrl+K+L", {}, {},
       "[Jorv] Invalid activation shortcut 'Ctrl+K+L': more than one key ('KeyK' and 'KeyL')\n",
       false},
      {"Ctrl+K", refused, {},
       "[Jorv] Failed to register global shortcut plugin 'Ctrl+K': refused; continuing without "
       "it.\n",
       false},
      {"Ctrl+K", {}, refused, "[Jorv] Failed to bind global shortcut 'Ctrl+K': refused\n", true},
  };
  for (const auto& c : cases) {
    mock().calls.clear();
    // Resetting the plugin makes each case register it again, so this case's plugin error takes
    // effect.
    mock().shortcut_plugin.reset();
    mock().shortcut_plugin_error = c.plugin_error;
    mock().shortcut_bind_error = c.bind_error;
    ::testing::internal::CaptureStderr();
    set_up(c.text);
    // Each failure writes exactly one line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(mock().calls_matching("register-shortcut").size(), c.bound ? 1u : 0u) << c.text;
    EXPECT_FALSE(mock().calls_matching("build jorv").empty());
  }
  // No text: nothing registered at all.
  mock().calls.clear();
  set_up("");
  EXPECT_TRUE(mock().calls_matching("plugin global-shortcut").empty());
}

}  // namespace
}  // namespace jorv
