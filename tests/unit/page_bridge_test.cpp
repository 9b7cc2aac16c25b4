// The page bridge on the mock runtime: which page may call which command, the configured
// origins' capability, the dispatcher with its argument records, and the zoom, navigation and
// theme commands.

#include <gtest/gtest.h>

#include <optional>

#include "app/context.hpp"
#include "app/invoke/dispatch.hpp"
#include "app/invoke/params.hpp"
#include "lib/setup.hpp"
#include "mock_fixture.hpp"
#include "platform/command.hpp"

namespace jorv {
namespace {

using nlohmann::json;

// The path and query are not part of the origin. Only scheme, host and port decide which pages are
// allowed.
constexpr const char* kOrigin = "https://app.example.com/inbox?x=1";

// Window record with only url and url_type set. The type defaults to "web", the type that gets a
// remote origin.
WindowConfig web_record(std::string url, std::string type = "web") {
  WindowConfig record;
  record.url = std::move(url);
  record.url_type = std::move(type);
  return record;
}

// The program's context, the configured origins' capability for `records`, and a mock runtime
// that hands page commands to dispatch_command.
class PageBridgeTest : public ::testing::Test {
 protected:
  // Builds the program's own context from the compiled assets and makes dispatch_command the
  // command handler. It then adds the remote-origin capability for the given records. Each ASSERT
  // only leaves this function, so a failure here leaves handle unset or without the capability.
  void start(std::vector<WindowConfig> records = {web_record(kOrigin)}) {
    auto context = build_app_context(compiled_assets(), testing::identity());
    ASSERT_TRUE(context.has_value()) << context.error().message;
    platform::mock::control() = {};
    platform::AppDefinition definition;
    definition.command_handler = dispatch_command;
    auto built = platform::build_app(std::move(definition), std::move(*context));
    ASSERT_TRUE(built.has_value());
    handle.emplace(built->handle());
    JorvConfig config;
    config.windows = std::move(records);
    auto added = add_remote_origin_capability(*handle, config);
    ASSERT_TRUE(added.has_value()) << added.error().message;
  }

  platform::mock::MockApp& mock() { return platform::mock::of(*handle); }

  // Builds the window through the runtime, then sets the URL the permission check will see. Unless
  // a test says otherwise, that URL is kOrigin.
  platform::mock::MockWindow& window(const std::string& label, std::string url = kOrigin) {
    platform::WindowSettings settings;
    settings.label = label;
    EXPECT_TRUE(handle->build_window(std::move(settings)).has_value());
    auto& built = mock().window(label);
    built.current_url = std::move(url);
    return built;
  }

  // handled records whether the dispatcher took the call. answer stays empty if no reply ever
  // arrived.
  struct Outcome {
    bool handled = false;
    std::optional<platform::Result<std::string>> answer;
  };

  // What a page's call comes to: the permission check, then the handler; tasks run after.
  Outcome invoke(const std::string& label, const std::string& command, json args = json::object()) {
    Outcome outcome;
    auto& caller = mock().window(label);
    if (auto allowed = handle->check_command(command, label, caller.current_url); !allowed) {
      outcome.answer = std::unexpected(allowed.error());
      return outcome;
    }
    // The reply writes through a shared pointer, so the answer survives even if the reply is
    // called later from a task.
    auto answer = std::make_shared<std::optional<platform::Result<std::string>>>();
    platform::CommandCall call{command, args.dump(), label,
                               [answer](platform::Result<std::string> r) { *answer = std::move(r); }};
    outcome.handled = dispatch_command(*handle, call);
    // Runs queued tasks before reading the answer, so commands that reply from a task are complete
    // too.
    mock().run_tasks();
    outcome.answer = *answer;
    return outcome;
  }

  std::string error_of(const Outcome& outcome) {
    EXPECT_TRUE(outcome.answer.has_value());
    // Gives "(no error)" both when no answer came and when the call succeeded, so an expected
    // error text never matches by accident.
    if (!outcome.answer || outcome.answer->has_value()) return "(no error)";
    return outcome.answer->error().message;
  }

  std::optional<platform::AppHandle> handle;
};

// There are 46 commands with 51 grants in total: the five notification commands listed below hold
// two grants each, and the other 41 hold one. Every grant is for local content only.
TEST_F(PageBridgeTest, compiled_grants_cover_the_templates_commands_for_local_content_only) {
  auto context = build_app_context(compiled_assets(), testing::identity());
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->compiled_grants.size(), 46u);
  std::size_t grants = 0;
  for (const auto& [command, list] : context->compiled_grants) {
    grants += list.size();
    for (const auto& grant : list) EXPECT_TRUE(grant.local) << command;
  }
  EXPECT_EQ(grants, 51u);
  for (const char* twice : {"get_active", "is_permission_granted", "notify",
                            "register_action_types", "register_listener"}) {
    EXPECT_EQ(context->compiled_grants.at(std::string("plugin:notification|") + twice).size(), 2u);
  }
  // The app's own ACL manifest comes first when the manifests are iterated.
  const auto& manifest = context->acl_manifests.at("__app-acl__");
  EXPECT_EQ(manifest.permissions.size(), 20u);
  EXPECT_EQ(manifest.permissions.at("allow-set-dock-badge-label").allow,
            std::vector<std::string>{"set_dock_badge_label"});
  EXPECT_EQ(manifest.permissions.at("deny-webview-navigate").deny,
            std::vector<std::string>{"webview_navigate"});
  EXPECT_EQ(context->acl_manifests.begin()->first, "__app-acl__");
}

TEST_F(PageBridgeTest, lets_only_configured_origins_in_the_programs_web_views_call_commands) {
  start();
  struct Case {
    const char* label;
    const char* url;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"jorv", kOrigin, "download_file", true},
      {"jorv", "https://app.example.com:443/", "plugin:window|is_fullscreen", true},
      {"jorv-12", kOrigin, "set_zoom", true},
      {"jorv-", kOrigin, "set_zoom", true},  // the glob's run may be empty
      {"jorvx", kOrigin, "set_zoom", false},
      {"jorv2", kOrigin, "set_zoom", false},
      {"other", kOrigin, "set_zoom", false},
      {"jorv", "https://evil.example.com/", "download_file", false},
      {"jorv", "http://app.example.com/", "download_file", false},
      {"jorv", "https://app.example.com:8443/", "download_file", false},
      {"jorv", kOrigin, "plugin:window|set_title", false},
      {"jorv", kOrigin, "Set_zoom", false},
      {"jorv", kOrigin, "plugin:notification|notify", true},
      {"jorv", kOrigin, "plugin:path|join", true},
      {"jorv", "jorv://localhost/index.html", "set_zoom", true},
  };
  // Only refusals are checked for their message, which names the command.
  for (const Case& c : cases) {
    auto checked = handle->check_command(c.command, c.label, c.url);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.label << " " << c.url << " " << c.command;
    if (!c.allowed && !checked) {
      EXPECT_EQ(checked.error().message,
                std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

// A local record adds no remote pattern, so kOrigin is refused while local content keeps its
// access.
TEST_F(PageBridgeTest, without_a_web_record_no_remote_page_may_call_anything) {
  start({web_record("index.html", "local")});
  EXPECT_FALSE(handle->check_command("set_zoom", "jorv", kOrigin).has_value());
  EXPECT_TRUE(handle->check_command("set_zoom", "jorv", "jorv://localhost/").has_value());
}

// Two records with the same origin give one pattern, and local records are skipped. The host is
// lowercased, port 443 is dropped and 8443 kept. The colons of an IPv6 host are escaped with
// backslashes. Only the exact lowercase type "web" counts, so "Web" adds nothing.
TEST(RemoteOriginPatterns, one_pattern_per_origin_in_record_order) {
  struct Case {
    std::vector<WindowConfig> records;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {{web_record("https://a.example/x"), web_record("https://a.example/y?z"),
        web_record("index.html", "local"), web_record("http://b.example:8080/")},
       {"https://a.example/*", "http://b.example:8080/*"}},
      {{web_record("https://A.Example:443/")}, {"https://a.example/*"}},
      {{web_record("https://a.example:8443/")}, {"https://a.example:8443/*"}},
      {{web_record("http://[::1]:39110/")}, {"http://[\\:\\:1]:39110/*"}},
      {{web_record("http://127.0.0.1/")}, {"http://127.0.0.1/*"}},
      {{web_record("https://a.example/", "Web")}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    JorvConfig config;
    config.windows = c.records;
    auto patterns = remote_origin_patterns(config);
    ASSERT_TRUE(patterns.has_value()) << patterns.error().message;
    EXPECT_EQ(*patterns, c.patterns);
  }
}

// The first bad record stops the whole list. In the first case the ftp record's error is reported
// and "not a url" is never reached. Schemes without a host fail on the hostname rule, and a
// wildcard in the host is refused as not literal. In the last case the error comes from the URL
// parser itself, so its text is not checked.
TEST(RemoteOriginPatterns, refuses_what_is_not_a_literal_http_origin_and_stops_there) {
  struct Case {
    std::vector<WindowConfig> records;
    std::string error;  // "" for the URL parser's own
  };
  const Case cases[] = {
      {{web_record("ftp://files.example/"), web_record("not a url")},
       "Remote IPC requires a literal HTTP or HTTPS origin"},
      {{web_record("mailto:someone@example.com")}, "Remote IPC requires a hostname"},
      {{web_record("file:///etc/passwd")}, "Remote IPC requires a hostname"},
      {{web_record("https://a*b.example/")}, "Remote IPC requires a literal HTTP or HTTPS origin"},
      {{web_record("https://a.example/"), web_record("no scheme here")}, ""},
  };
  for (const Case& c : cases) {
    JorvConfig config;
    config.windows = c.records;
    auto patterns = remote_origin_patterns(config);
    ASSERT_FALSE(patterns.has_value()) << c.records.back().url;
    if (!c.error.empty()) {
      EXPECT_EQ(patterns.error().message, c.error);
    }
  }
}

// An object may list fields in any order and ignores unknown keys such as tag. An array must have
// exactly as many elements as the record has fields. Fields are checked in declaration order, so
// {"title":"t"} reports id, not body.
TEST(CommandRecords, read_objects_and_arrays_and_name_what_is_wrong) {
  struct Case {
    const char* params;
    std::optional<NotificationParams> read;
    const char* error;
  };
  const Case cases[] = {
      {R"({"icon":"i","body":"b","title":"t","id":"n","tag":"x"})", NotificationParams{"n", "t", "b", "i"}, ""},
      {R"(["n","t","b","i"])", NotificationParams{"n", "t", "b", "i"}, ""},
      {R"({"id":"n","title":"t","body":"b"})", std::nullopt, "missing field `icon`"},
      {R"({"title":"t"})", std::nullopt, "missing field `id`"},
      {R"({"id":"n","title":"t","body":null,"icon":"i"})", std::nullopt,
       "invalid type: null, expected a string"},
      {R"({"id":5,"title":"t","body":"b","icon":"i"})", std::nullopt,
       "invalid type: integer `5`, expected a string"},
      {R"(["n","t","b"])", std::nullopt,
       "invalid length 3, expected struct NotificationParams with 4 elements"},
      {R"(["n","t","b","i","x"])", std::nullopt,
       "invalid length 5, expected struct NotificationParams with 4 elements"},
      {R"("n")", std::nullopt, "invalid type: string \"n\", expected struct NotificationParams"},
  };
  for (const Case& c : cases) {
    auto read = deserialize_notification_params(json::parse(c.params));
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << c.params << ": " << read.error();
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read.has_value()) << c.params;
      EXPECT_EQ(read.error(), c.error);
    }
  }

  // In array form, the optional download fields may be null. An object may leave them out.
  auto download = deserialize_download_file_params(
      json::parse(R"(["https://x/f.zip","f.zip",null,"agent",null])"));
  ASSERT_TRUE(download.has_value());
  EXPECT_EQ(*download, (DownloadFileParams{"https://x/f.zip", "f.zip", std::nullopt, "agent",
                                           std::nullopt}));
  auto short_array = deserialize_download_file_params(json::parse(R"(["u","f",null,null])"));
  EXPECT_EQ(short_array.error(), "invalid length 4, expected struct DownloadFileParams with 5 elements");
  auto object = deserialize_download_file_params(json::parse(R"({"filename":"f","url":"u"})"));
  ASSERT_TRUE(object.has_value());
  EXPECT_FALSE(object->page_url.has_value());
  // language is optional but must be a string when present, so an integer is refused.
  EXPECT_EQ(deserialize_download_file_params(json::parse(R"({"url":"u","filename":"f","language":1})")).error(),
            "invalid type: integer `1`, expected a string");
  // A field name maps to its position, and any other name, including one that differs only in
  // case, maps to the field count: 5 for downloads and 4 for notifications.
  EXPECT_EQ(download_file_params_key_index("page_url"), 4u);
  EXPECT_EQ(download_file_params_key_index("Page_url"), 5u);
  EXPECT_EQ(notification_params_key_index("other"), 4u);
  EXPECT_EQ(write_notification_outcome({}), R"({"nativeClick":false,"suppressed":false})");
}

// optional_integer gives nothing for a missing key or a null one. It refuses a value beyond the
// integer range, a fraction and a numeric string, and the error names both key and command. number
// accepts an integer as 3.0, while text refuses it.
TEST(CommandArgs, takes_each_kind_and_refuses_bad_calls_naming_key_and_command) {
  auto args = [](const char* text) {
    return platform::CommandArgs::parse({"set_dock_badge", text, "jorv", {}});
  };
  auto parsed = args(R"({"count":3,"big":18446744073709551615,"half":2.5,"text":"5","none":null})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->optional_integer("count").value(), 3);
  EXPECT_EQ(parsed->optional_integer("absent").value(), std::nullopt);
  EXPECT_EQ(parsed->optional_integer("none").value(), std::nullopt);
  for (const char* key : {"big", "half", "text"}) {
    auto refused = parsed->optional_integer(key);
    ASSERT_FALSE(refused.has_value()) << key;
    EXPECT_NE(refused.error().message.find(std::string("`") + key + "` for command `set_dock_badge`"),
              std::string::npos)
        << refused.error().message;
  }
  EXPECT_EQ(parsed->number("count").value(), 3.0);
  EXPECT_FALSE(parsed->text("count").has_value());

  // Only an object or null is accepted. Arrays, strings, truncated JSON and empty text are
  // refused.
  EXPECT_TRUE(args("null").has_value());  // a call without arguments
  for (const char* bad : {"[]", "\"x\"", "{", ""}) EXPECT_FALSE(args(bad).has_value()) << bad;
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The deeply nested input is refused for its depth. The oversized payload is refused because
  // max_bytes of content plus the surrounding object goes over the limit.
  EXPECT_NE(args(deep.c_str()).error().message.find("nest deeper"), std::string::npos);
  std::string big = "{\"x\":\"" + std::string(platform::CommandArgs::max_bytes, 'x') + "\"}";
  EXPECT_NE(args(big.c_str()).error().message.find("larger than"), std::string::npos);
}

TEST_F(PageBridgeTest, leaves_names_that_are_not_the_programs_commands_unhandled) {
  start();
  window("jorv");
  // Names are matched exactly, so case, a trailing space, a prefix, a longer name and plugin
  // commands are all left unhandled.
  for (const char* name : {"Set_zoom", "set_zoom ", "set_zoo", "set_zoomx", "", "plugin:window|close"}) {
    auto answer = std::make_shared<bool>(false);
    platform::CommandCall call{name, "{}", "jorv", [answer](auto) { *answer = true; }};
    EXPECT_FALSE(dispatch_command(*handle, call)) << name;
    EXPECT_FALSE(*answer);
    // Unhandled calls must neither reply nor consume the reply callback, so the caller can still
    // answer.
    ASSERT_TRUE(call.reply) << "an unhandled call stays with the caller";
  }
}

TEST_F(PageBridgeTest, set_zoom_bounds_the_factor) {
  start();
  auto& main = window("jorv");
  // The percent is divided by 100 and clamped to [0.3, 2.0]. For example, 250 gives 2.0, while 10,
  // 0 and -5 give 0.3.
  const std::pair<double, double> cases[] = {{100, 1.0}, {175, 1.75}, {200, 2.0}, {250, 2.0},
                                             {30, 0.3},  {10, 0.3},   {0, 0.3},   {-5, 0.3}};
  for (auto [percent, factor] : cases) {
    auto outcome = invoke("jorv", "set_zoom", {{"percent", percent}});
    ASSERT_TRUE(outcome.answer && outcome.answer->has_value()) << percent;
    EXPECT_EQ(**outcome.answer, "null");
    EXPECT_DOUBLE_EQ(*main.zoom, factor) << percent;
  }
  EXPECT_EQ(**invoke("jorv", "set_zoom", {{"percent", 150}}).answer, "null");  // an integer is a number

  // A refused zoom comes back as an error with a "Failed to set zoom" prefix.
  main.fail_zoom = true;
  EXPECT_EQ(error_of(invoke("jorv", "set_zoom", {{"percent", 120}})),
            "Failed to set zoom: the web view refused the zoom");
  main.fail_zoom = false;
  // Clearing the zoom first lets the last check show that a bad or missing argument never reaches
  // the zoom call.
  main.zoom.reset();
  EXPECT_NE(error_of(invoke("jorv", "set_zoom", {{"percent", "120"}})).find("`percent`"),
            std::string::npos);
  EXPECT_NE(error_of(invoke("jorv", "set_zoom")).find("`percent` for command `set_zoom`"),
            std::string::npos);
  EXPECT_FALSE(main.zoom.has_value()) << "an argument error runs no body";
}

TEST_F(PageBridgeTest, webview_navigate_steps_natively_then_through_the_page) {
  start();
  auto& main = window("jorv");
  auto navigate = [&](const char* action) {
    return invoke("jorv", "webview_navigate", {{"action", action}});
  };
  // Back and forward go to the native web view first. They are recorded in history_steps, and no
  // script is evaluated.
  EXPECT_EQ(**navigate("back").answer, "null");
  EXPECT_EQ(**navigate("forward").answer, "null");
  EXPECT_EQ(platform::mock::control().history_steps, (std::vector<std::string>{"back", "forward"}));
  EXPECT_TRUE(main.evaluated.empty());

  // When the native step fails, the command falls back to evaluating the page's own history call.
  main.fail_native_webview = true;
  EXPECT_EQ(**navigate("back").answer, "null");
  EXPECT_EQ(main.evaluated, std::vector<std::string>{"window.history.back()"});

  // When evaluation or reload fails, the failure goes to stderr only and the command still answers
  // null.
  main.fail_eval = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(**navigate("forward").answer, "null");
  main.fail_reload = true;
  EXPECT_EQ(**navigate("reload").answer, "null");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Jorv] Failed to step webview history: the page is gone\n"
            "[Jorv] Failed to reload webview: the page cannot reload\n");

  // Actions are matched case-sensitively against reload, back and forward, and the error quotes
  // the action as given.
  EXPECT_EQ(error_of(navigate("Reload")),
            "Unknown webview_navigate action 'Reload' (expected reload|back|forward)");
  EXPECT_EQ(error_of(navigate("")), "Unknown webview_navigate action '' (expected reload|back|forward)");
}

TEST_F(PageBridgeTest, update_theme_mode_answers_from_its_task_and_themes_every_window) {
  start();
  auto& main = window("jorv");
  auto& extra = window("jorv-1");
  auto answer = std::make_shared<std::optional<platform::Result<std::string>>>();
  platform::CommandCall call{"update_theme_mode", R"({"mode":"dark"})", "jorv",
                             [answer](auto r) { *answer = std::move(r); }};
  // The dispatcher takes the call but does not answer until its task runs.
  EXPECT_TRUE(dispatch_command(*handle, call));
  EXPECT_FALSE(answer->has_value()) << "answered only by its task";
  mock().run_tasks();
  EXPECT_EQ(***answer, "null");
  EXPECT_EQ(main.theme, platform::Theme::dark);
  EXPECT_EQ(extra.theme, platform::Theme::dark);

  // Only the exact text "dark" selects dark. "Dark", "DARK", an empty string and "light" all give
  // light in every window.
  for (const char* mode : {"Dark", "", "light", "DARK"}) {
    invoke("jorv", "update_theme_mode", {{"mode", mode}});
    EXPECT_EQ(main.theme, platform::Theme::light) << mode;
    EXPECT_EQ(extra.theme, platform::Theme::light) << mode;
  }
  // A missing mode is still handled by the dispatcher, and it answers with an argument error.
  auto missing = invoke("jorv", "update_theme_mode");
  EXPECT_TRUE(missing.handled);
  EXPECT_NE(error_of(missing).find("`mode` for command `update_theme_mode`"), std::string::npos);
}

}  // namespace
}  // namespace jorv
