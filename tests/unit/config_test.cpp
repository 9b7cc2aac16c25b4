/*
 * Exercises the JSON configuration reader and writer. read_jorv_config and read_window_config turn
 * a document into records or an error message, and write_window_config and
 * platform::json::write_f64 turn a window record back into text. The builders kRequiredWindow,
 * window_with, document_with_window and kWindowArray21 assemble a known valid base, so each case
 * changes one member and anything that differs comes from that member. The tests cover object and
 * positional array forms, duplicates, missing fields, type and range errors, and the exact line
 * and column a message names. The writing tests check exact output and that written text reads
 * back as an equal record.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/json.hpp"

namespace jorv {
namespace {

// Reads the file in binary mode from the source tree given by JORV_SOURCE_DIR. If the file cannot
// be opened, the result is an empty string, and reading an empty string fails with an "end of
// input" message.
std::string shipped_document() {
  std::ifstream file(JORV_SOURCE_DIR "/config/jorv.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A window object with exactly the required fields; tests splice their own members in.
constexpr std::string_view kRequiredWindow =
    R"({"url":"https://app.example.com/","hide_title_bar":false,"fullscreen":false,)"
    R"("maximize":false,"width":1000,"height":720,"resizable":true,"url_type":"web",)"
    R"("always_on_top":false,"dark_mode":false,"disabled_web_shortcuts":false,)"
    R"("activation_shortcut":"","hide_on_close":false,"incognito":false,"enable_wasm":false,)"
    R"("enable_drag_drop":false,"start_to_tray":false)";

// The comma is added only for a non-empty extra, so window_with("") is exactly the required
// object. Any extra must be one or more complete "key":value members with no leading or trailing
// comma.
std::string window_with(std::string_view extra) {
  std::string text(kRequiredWindow);
  if (!extra.empty()) text += ",";
  text += extra;
  return text + "}";
}

// Wraps one window in a complete top-level document. In system_tray only the linux flag is true,
// so a wrong platform choice shows up in the tray tests.
std::string document_with_window(std::string_view window) {
  return R"({"windows":[)" + std::string(window) +
         R"(],"user_agent":{"macos":"m","linux":"l","windows":"w"},)"
         R"("system_tray":{"macos":false,"linux":true,"windows":false},)"
         R"("system_tray_path":"png/tray.ico","proxy_url":""})";
}

// The 21 positional elements up to start_to_tray.
constexpr std::string_view kWindowArray21 =
    R"("https://app.example.com/",false,false,false,false,1000,720,true,"web",false,false,)"
    R"(false,"",false,false,false,null,false,false,false,false)";

// Besides the values written in the shipped file, this checks that absent optional members (title,
// zoom and the three top-level flags) come back as their defaults. It also checks that current()
// picks the Linux member of each platform-specific pair.
TEST(ReadJorvConfig, reads_the_shipped_document) {
  auto config = read_jorv_config(shipped_document());
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->windows.size(), 1u);
  const WindowConfig& window = config->windows[0];
  EXPECT_EQ(window.url, "https://app.example.com/tesmora/");
  EXPECT_EQ(window.url_type, "web");
  EXPECT_EQ(window.width, 1000.0);
  EXPECT_EQ(window.height, 720.0);
  EXPECT_TRUE(window.resizable);
  EXPECT_FALSE(window.title.has_value());
  EXPECT_EQ(window.zoom, 100u);
  EXPECT_FALSE(config->system_tray.windows);
  EXPECT_TRUE(config->system_tray.linux);
  EXPECT_TRUE(config->system_tray.current());  // this build runs on Linux
  EXPECT_EQ(config->user_agent.current(), config->user_agent.linux);
  EXPECT_EQ(config->system_tray_path, "png/tesmora_256.ico");
  EXPECT_EQ(config->proxy_url, "");
  EXPECT_FALSE(config->multi_instance || config->multi_window || config->basic_auth);
}

// Unknown keys may repeat ("inject" and "unknown" each appear twice) without a duplicate error,
// unlike a known field such as width. Their values, of any JSON type, are skipped without changing
// the record.
TEST(ReadJorvConfig, key_order_and_unknown_keys_do_not_change_the_record) {
  auto base = read_jorv_config(document_with_window(window_with("")));
  ASSERT_TRUE(base) << base.error().message;

  // Reversed member order, and keys that name no field with values of every JSON type, repeated.
  std::string reordered =
      R"({"proxy_url":"","inject":[],"system_tray_path":"png/tray.ico","inject":{"a":[1,{"b":null}]},)"
      R"("system_tray":{"windows":false,"extra":1.5,"linux":true,"macos":false},)"
      R"("user_agent":{"windows":"w","linux":"l","macos":"m"},"URL":"not a field",)"
      R"("windows":[{"start_to_tray":false,"enable_drag_drop":false,"enable_wasm":false,)"
      R"("incognito":false,"hide_on_close":false,"activation_shortcut":"",)"
      R"("disabled_web_shortcuts":false,"dark_mode":false,"always_on_top":false,"url_type":"web",)"
      R"("resizable":true,"height":720,"width":1000,"maximize":false,"fullscreen":false,)"
      R"("hide_title_bar":false,"unknown":true,"unknown":null,"url":"https://app.example.com/"}]})";
  auto other = read_jorv_config(reordered);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(*other, *base);
}

// Only the optional fields are checked here, each against its default: zoom 100, zero minimum
// sizes, empty regex, no title and all flags false.
TEST(ReadJorvConfig, absent_optional_fields_take_their_defaults) {
  auto window = read_window_config(window_with(""));
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_EQ(window->zoom, 100u);
  EXPECT_EQ(window->min_width, 0.0);
  EXPECT_EQ(window->min_height, 0.0);
  EXPECT_EQ(window->internal_url_regex, "");
  EXPECT_FALSE(window->title);
  EXPECT_FALSE(window->hide_window_decorations || window->password_autosave || window->new_window ||
               window->force_internal_navigation || window->enable_find ||
               window->ignore_certificate_errors);

  // Top-level array form with five positional elements: windows, user_agent, system_tray,
  // system_tray_path, proxy_url. The other four of the nine positions take their defaults. By
  // contrast, an array of four fails with "invalid length 4".
  auto config = read_jorv_config(R"(
    [[], {"macos":"m","linux":"l","windows":"w"}, [false,true,false], "tray.png", ""])");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->download_dir, "");
  EXPECT_FALSE(config->basic_auth || config->multi_instance || config->multi_window);
  EXPECT_EQ(config->system_tray, (PlatformSpecific<bool>{false, true, false}));
  EXPECT_TRUE(config->windows.empty());  // not a reading error; start-up refuses it
}

// Zoom spans the whole u32 range from 0 to 4294967295, and a null title reads the same as an
// absent one. Minimum sizes accept fractions and negative exponents: -2e3 reads as -2000.0.
TEST(ReadJorvConfig, accepted_values) {
  struct Case {
    std::string_view extra;
    void (*check)(const WindowConfig&);
  };
  const Case cases[] = {
      {R"("zoom":150)", [](const WindowConfig& w) { EXPECT_EQ(w.zoom, 150u); }},
      {R"("zoom":0)", [](const WindowConfig& w) { EXPECT_EQ(w.zoom, 0u); }},
      {R"("zoom":4294967295)", [](const WindowConfig& w) { EXPECT_EQ(w.zoom, 4294967295u); }},
      {R"("title":null)", [](const WindowConfig& w) { EXPECT_FALSE(w.title); }},
      {R"("title":"Mail \"Inbox\"")",
       [](const WindowConfig& w) { EXPECT_EQ(w.title, "Mail \"Inbox\""); }},
      {R"("min_width":1000.5,"min_height":-2e3)",
       [](const WindowConfig& w) {
         EXPECT_EQ(w.min_width, 1000.5);
         EXPECT_EQ(w.min_height, -2000.0);
       }},
  };
  // SCOPED_TRACE puts the member text into any failure message, so the case that failed can be
  // identified.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    auto window = read_window_config(window_with(c.extra));
    ASSERT_TRUE(window) << window.error().message;
    c.check(*window);
  }
  // 1000 and 1000.0 are the same width.
  std::string as_float(kRequiredWindow);
  // `"width":1000` is 12 characters long (1 + 5 + 1 + 1 + 4), so exactly that member is replaced
  // by `"width":1000.0`. The closing brace is appended by hand because kRequiredWindow lacks it.
  as_float.replace(as_float.find(R"("width":1000)"), 12, R"("width":1000.0)");
  EXPECT_EQ(read_window_config(as_float + "}"), read_window_config(window_with("")));
}

// The 21-element array and the object with only the required fields must give equal records. The
// null at position 17 is the title, and positions 3 and 16 hold hide_window_decorations and
// password_autosave.
TEST(ReadJorvConfig, array_forms) {
  auto short_form = read_window_config("[" + std::string(kWindowArray21) + "]");
  ASSERT_TRUE(short_form) << short_form.error().message;
  EXPECT_EQ(*short_form, *read_window_config(window_with("")));

  // Seven more elements make the full 28: force_internal_navigation, internal_url_regex,
  // enable_find, zoom, min_width, min_height and ignore_certificate_errors. The doubled backslash
  // is a JSON escape and yields the regex \d+.
  auto full = read_window_config("[" + std::string(kWindowArray21) +
                                 R"(,true,"\\d+",true,150,800,600,true])");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_TRUE(full->force_internal_navigation);
  EXPECT_EQ(full->internal_url_regex, "\\d+");
  EXPECT_EQ(full->zoom, 150u);
  EXPECT_EQ(full->min_height, 600.0);
  EXPECT_TRUE(full->ignore_certificate_errors);
}

// Each broken document and the parts its message must hold.
TEST(ReadJorvConfig, refuses_broken_documents_with_a_message_that_names_the_fault) {
  // Erasing from the last comma drops the final element, leaving 20 positional elements.
  std::string array20(kWindowArray21);
  array20.erase(array20.rfind(','));
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"width twice, same value",
       document_with_window(window_with(R"("width":1000)")),
       {"windows[0]: duplicate field `width`", "line 1"}},
      {"duplicate refused before its value is read",
       document_with_window(window_with(R"("width":nonsense)")),
       {"duplicate field `width`"}},
      {"first missing field in declaration order",
       document_with_window(R"({"hide_title_bar":false})"),
       {"missing field `url`"}},
      {"width as a string",
       document_with_window(
           window_with("").replace(std::string(kRequiredWindow).find("1000"), 4, "\"1000\"")),
       {"windows[0].width", "invalid type", "string \"1000\"", "f64"}},
      {"zoom with a fraction",
       document_with_window(window_with(R"("zoom":150.0)")),
       {"windows[0].zoom", "invalid type", "floating point 150.0", "u32"}},
      {"zoom with an exponent",
       document_with_window(window_with(R"("zoom":1e2)")),
       {"invalid type", "1e2", "u32"}},
      {"negative zoom",
       document_with_window(window_with(R"("zoom":-1)")),
       {"invalid value", "-1", "u32"}},
      {"zoom past u32",
       document_with_window(window_with(R"("zoom":4294967296)")),
       {"invalid value", "4294967296", "u32"}},
      {"url null",
       document_with_window(window_with("").replace(1, 32, R"("url":null)")),
       {"windows[0].url", "invalid type: found null, expected a string"}},
      {"window array of 20",
       document_with_window("[" + array20 + "]"),
       {"invalid length 20, expected struct WindowConfig with 28 elements"}},
      {"window array of 2 skips the defaulted position",
       document_with_window(R"(["https://a.example/",false])"),
       {"invalid length 3, expected struct WindowConfig with 28 elements"}},
      {"window array of 29",
       document_with_window("[" + std::string(kWindowArray21) +
                            R"(,false,"",false,100,0,0,false,true])"),
       {"trailing element", "28 elements"}},
      {"platform member missing",
       R"({"windows":[],"user_agent":{"macos":"m","windows":"w"},)"
       R"("system_tray":[false,true,false],"system_tray_path":"","proxy_url":""})",
       {"user_agent: missing field `linux`"}},
      {"platform array too short",
       R"({"windows":[],"user_agent":["m","l"],"system_tray":[false,true,false],)"
       R"("system_tray_path":"","proxy_url":""})",
       {"invalid length 2, expected struct PlatformSpecific with 3 elements"}},
      {"platform value of the wrong type",
       R"({"windows":[],"user_agent":{"macos":"m","linux":"l","windows":"w"},)"
       R"("system_tray":{"macos":false,"linux":"yes","windows":false},"system_tray_path":"",)"
       R"("proxy_url":""})",
       {"system_tray.linux", "expected a boolean"}},
      {"top level is a string", R"("jorv")", {"expected struct JorvConfig"}},
      {"window is a number",
       document_with_window("5"),
       {"windows[0]", "found integer 5, expected struct WindowConfig"}},
      {"user agent is a bool",
       R"({"windows":[],"user_agent":true})",
       {"user_agent", "expected struct PlatformSpecific"}},
      {"windows is an object",
       R"({"windows":{}})",
       {"windows", "found an object, expected a list of struct WindowConfig"}},
      {"config array of 4",
       R"([[],["m","l","w"],[false,true,false],""])",
       {"invalid length 4, expected struct JorvConfig with 9 elements"}},
      {"something after the value",
       document_with_window(window_with("")) + " {}",
       {"end of input"}},
      {"syntax error", "{\n  \"windows\": [,]\n}", {"parse error at line 2"}},
      {"number beyond f64",
       document_with_window(window_with(R"("min_width":1e400)")),
       {"number overflow", "1e400"}},
      {"empty text", "", {"end of input"}},
  };
  // Each case must fail to read, whatever the reason; only the message parts then tell the faults
  // apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = read_jorv_config(c.text);
    ASSERT_FALSE(config) << c.text;
    // Every expected part must appear somewhere in the message; their order is not checked.
    for (const std::string& part : c.expected) {
      EXPECT_NE(config.error().message.find(part), std::string::npos)
          << "message: " << config.error().message << "\nmissing: " << part;
    }
  }
}

// Whole messages, with columns counted in bytes from 1. In the duplicate case the escaped quote in
// "a\"b" counts as two characters, which puts the second "url" key at column 27. In the
// missing-field case the column is 14, the closing brace of the empty object. For a wrong value
// the column is the value's first character: column 13 for the 1, and column 41 for the opening
// quote of "x\"y".
TEST(ReadJorvConfig, message_points_at_the_line_and_column_of_the_fault) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"{\n  \"windows\": [\n    {\"url\": 1}\n  ]\n}",
       "windows[0].url: invalid type: found integer 1, expected a string at line 3, column 13"},
      {R"({"windows":[{"url":"a\"b","url":"x"}]})",
       "windows[0]: duplicate field `url` at line 1, column 27"},
      {R"({"windows":[{"url":"a","hide_title_bar":"x\"y"}]})",
       R"(windows[0].hide_title_bar: invalid type: found string "x\"y", expected a boolean at line 1, column 41)"},
      {R"({"windows":[{}]})", "windows[0]: missing field `url` at line 1, column 14"},
  };
  for (const Case& c : cases) {
    auto config = read_jorv_config(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error().message, c.message);
  }
}

// The writer emits all 28 fields in declaration order, including defaulted ones. Doubles always
// carry a fraction (1000.0, 0.0), zoom stays an integer and an absent title is written as null.
TEST(WriteWindowConfig, writes_the_shipped_record_exactly) {
  auto config = read_jorv_config(shipped_document());
  ASSERT_TRUE(config);
  std::string out;
  write_window_config(config->windows[0], out);
  EXPECT_EQ(out,
            R"({"url":"https://app.example.com/tesmora/","hide_title_bar":false,)"
            R"("hide_window_decorations":false,"fullscreen":false,"maximize":false,)"
            R"("width":1000.0,"height":720.0,"resizable":true,"url_type":"web",)"
            R"("always_on_top":false,"dark_mode":false,"disabled_web_shortcuts":false,)"
            R"("activation_shortcut":"","hide_on_close":false,"incognito":false,)"
            R"("password_autosave":false,"title":null,"enable_wasm":false,)"
            R"("enable_drag_drop":false,"new_window":false,"start_to_tray":false,)"
            R"("force_internal_navigation":false,"internal_url_regex":"","enable_find":false,)"
            R"("zoom":100,"min_width":0.0,"min_height":0.0,"ignore_certificate_errors":false})");
}

// Quotes, newline, tab and the control bytes 0x01 and 0x1f are escaped. The slash, DEL (0x7f) and
// the non-ASCII é pass through raw.
TEST(WriteWindowConfig, escapes_strings_and_reads_back_equal) {
  WindowConfig window = *read_window_config(window_with(""));
  window.title = "Say \"hi\"\nnow\t\x01\x1f/\x7f é";
  window.internal_url_regex = R"(^https://(\d+)\.example\.com/)";
  window.width = 1366.5;
  window.height = -0.0;
  window.min_width = 1.5e16;
  window.min_height = 5e-324;
  window.zoom = 4294967295u;
  std::string out;
  write_window_config(window, out);
  EXPECT_NE(out.find(R"("title":"Say \"hi\"\nnow\t\u0001\u001f/)"
                     "\x7f"
                     R"( é")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("internal_url_regex":"^https://(\\d+)\\.example\\.com/")"),
            std::string::npos);
  EXPECT_NE(out.find(R"("width":1366.5,"height":-0.0)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("zoom":4294967295,"min_width":1.5e+16,"min_height":5e-324,)"),
            std::string::npos)
      << out;
  // Reading the output must give back an equal record. signbit is checked separately because -0.0
  // compares equal to 0.0, so operator== alone cannot show that the sign survived.
  auto back = read_window_config(out);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, window);
  EXPECT_TRUE(std::signbit(back->height));
}

// The cases fix where plain notation stops: 0.00001 is plain but 1e-6 uses an exponent, and 1e15
// is plain but 1e16 becomes 1e+16. Positive exponents carry a plus sign and negative ones do not.
// Values such as 0.1 keep their shortest form, and infinity and NaN are written as null.
TEST(WriteWindowConfig, number_forms) {
  struct Case {
    double value;
    std::string_view written;
  };
  const Case cases[] = {
      {1000, "1000.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {1366.5, "1366.5"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {-2.5e-7, "-2.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    platform::json::write_f64(out, c.value);
    EXPECT_EQ(out, c.written) << c.value;
  }
}

}  // namespace
}  // namespace jorv
