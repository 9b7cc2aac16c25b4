// Start-up in its fixed order: documents, flags, plugins, hooks, the context on its own thread,
// the build, then the event loop for good.

#include "lib/run.hpp"

#include "app/context.hpp"
#include "app/invoke/dispatch.hpp"
#include "lib/main_window.hpp"
#include "lib/second_instance.hpp"
#include "lib/setup.hpp"
#include "platform/app.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

namespace jorv {

namespace {
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
}

StartFlags start_flags(const JorvConfig& config) {
  const WindowConfig& first = config.windows.front();
  StartFlags flags;
  flags.remember_last_url = first.url_type == "web" && !first.incognito;
  flags.tray_enabled = config.system_tray.current();
  flags.start_hidden_in_tray = first.start_to_tray && flags.tray_enabled;
  flags.start_fullscreen = first.fullscreen;
  flags.hide_on_close = first.hide_on_close;
  flags.activation_shortcut = first.activation_shortcut;
  flags.multi_window = config.multi_window;
  flags.multi_instance = config.multi_instance;
  return flags;
}

int run_app(std::string_view jorv_text, std::string_view identity_text) {
  // The compiled-in documents.
  auto jorv_config = read_jorv_config(jorv_text);
  if (!jorv_config) platform::abort_with("Failed to parse jorv config: " + jorv_config.error().message);
  auto framework_config = platform::read_framework_config(identity_text);
  if (!framework_config) {
    platform::abort_with("Failed to parse platform config: " + framework_config.error().message);
  }

  // The context keeps its own copy; the setup takes the one read here.
  platform::FrameworkConfig identity = *framework_config;
  platform::AppBuilder builder;

  // Everything from here on needs the first window record.
  if (jorv_config->windows.empty()) {
    platform::abort_with("jorv.json must define at least one window configuration");
  }
  const StartFlags flags = start_flags(*jorv_config);

  auto main_window_shown = std::make_shared<std::atomic<bool>>(false);

  // Plugins, in this order. The shell and opener plugins come without their link-click page
  // scripts: the program's own link routing (page-integration) already sends such links outside,
  // and a second handler would open each link twice.
  builder.plugin(platform::WindowStatePlugin{
      flags.start_fullscreen ? platform::window_state::fullscreen : 23u});
  builder.plugin(platform::SignInRedirectPlugin{});
  builder.plugin(platform::HttpPlugin{});
  builder.plugin(platform::ShellPlugin{});
  builder.plugin(platform::NotificationPlugin{});
  builder.plugin(platform::OpenerPlugin{});
  if (!flags.multi_instance) {
    builder.plugin(platform::SingleInstancePlugin{
        [main_window_shown, multi_window = flags.multi_window](
            const platform::AppHandle& app, std::vector<std::string>, std::string) {
          handle_second_instance(app, main_window_shown, multi_window);
        }});
  }

  // Hooks.
  builder.on_page_load([main_window_shown, start_hidden = flags.start_hidden_in_tray](
                           const platform::Window& webview, const platform::PageLoadPayload& load) {
    handle_page_load(webview, load, main_window_shown, start_hidden);
  });
  builder.invoke_handler(dispatch_command);
  builder.setup([values = std::make_shared<SetupValues>(SetupValues{
                     .framework_config = std::move(*framework_config),
                     .jorv_config = std::move(*jorv_config),
                     .activation_shortcut = flags.activation_shortcut,
                     .main_window_shown = main_window_shown,
                     .tray_enabled = flags.tray_enabled,
                     .start_fullscreen = flags.start_fullscreen,
                     .multi_window = flags.multi_window,
                     .start_hidden_in_tray = flags.start_hidden_in_tray,
                 })](const platform::AppHandle& app) {
    // Runs once: the captured configurations move into it and are released when it returns.
    return setup_app(app, std::move(*values));
  });
  builder.on_window_event([main_window_shown, remember = flags.remember_last_url,
                           hide_on_close = flags.hide_on_close](const platform::Window& window,
                                                                platform::WindowEvent& event) {
    handle_window_event(window, event, main_window_shown, remember, hide_on_close);
  });

  // The context, on a thread of its own with a large stack.
  platform::Result<platform::AppContext> context =
      platform::fail(platform::ErrorKind::other, "the context was not built");
  {
    auto thread = platform::spawn_thread("jorv-context", kContextThreadStack, [&] {
      context = build_app_context(compiled_assets(), std::move(identity));
    });
    if (!thread) {
      platform::abort_with("unable to create thread with 8MiB stack: " + thread.error().message);
    }
    thread->join();
  }
  if (!context) platform::abort_with(context.error().message);

  auto app = std::move(builder).build(std::move(*context));
  if (!app) {
    platform::write_stderr_line("[Jorv] A fatal error occurred while building the application: " +
                                app.error().message);
    return 1;
  }

  // The event loop, for good.
  return app->run([remember = flags.remember_last_url](const platform::AppHandle& handle,
                                                       const platform::RunEvent& event) {
    handle_run_event(handle, event, remember);
  });
}

}  // namespace jorv
