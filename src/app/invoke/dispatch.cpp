// The page bridge's program commands: each takes its arguments in order, runs its body and
// answers the page once. Short commands run inline on the event loop; the ones that wait run as
// tasks.

#include "app/invoke/dispatch.hpp"

#include <expected>
#include <string_view>

#include "app/invoke/badge.hpp"
#include "app/invoke/download.hpp"
#include "app/invoke/params.hpp"
#include "app/invoke/webview.hpp"
#include "app/notification/notification.hpp"
#include "platform/command.hpp"

namespace jorv {
namespace {

using platform::AppHandle;
using platform::CommandArgs;
using platform::CommandCall;

// The JSON text of the answer, or the error text the page receives.
using Answer = std::expected<std::string, std::string>;

// Turns a void result into the JSON text null, which is what the page gets on success. The error
// text is passed through unchanged.
Answer null_or(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return "null";
}

// Looks up the sender by its label. A window closed since it sent the call yields an error
// instead.
std::expected<platform::Window, std::string> calling_window(const AppHandle& app,
                                                            const CommandCall& call) {
  if (auto window = app.get_window(call.window_label)) return *window;
  return std::unexpected("the calling window " + call.window_label + " is gone");
}

// Binds `name` to the expression's result. If that failed, it returns the error's message from the
// enclosing function. It is only usable in functions returning Answer.
#define JORV_TAKE(name, expression)                                         \
  auto name = (expression);                                                 \
  if (!name) return std::unexpected(std::string(name.error().message));

// The window is only looked up, so a call from a closed window is refused before its params are
// read. The outcome is written out as the answer's JSON text.
Answer run_send_notification(const AppHandle& app, const CommandCall& call,
                             const CommandArgs& args) {
  auto window = calling_window(app, call);
  if (!window) return std::unexpected(window.error());
  JORV_TAKE(params, args.record<NotificationParams>("params", deserialize_notification_params));
  auto outcome = send_notification(app, *params);
  if (!outcome) return std::unexpected(outcome.error());
  return write_notification_outcome(*outcome);
}

Answer run_close_notification(const AppHandle& app, const CommandCall& call,
                              const CommandArgs& args) {
  auto window = calling_window(app, call);
  if (!window) return std::unexpected(window.error());
  JORV_TAKE(id, args.text("id"));
  return null_or(close_notification(*id));
}

// Badge commands ignore the calling window: the badge code acts on the main window, whichever
// window asks.
Answer run_increment_dock_badge(const AppHandle& app, const CommandCall&, const CommandArgs&) {
  return null_or(increment_dock_badge(app));
}

Answer run_set_dock_badge(const AppHandle& app, const CommandCall&, const CommandArgs& args) {
  // An absent count reaches set_dock_badge as none. That counts as a refused count: the counter
  // goes to 0 and the badge is cleared.
  JORV_TAKE(count, args.optional_integer("count"));
  return null_or(set_dock_badge(app, *count));
}

Answer run_set_dock_badge_label(const AppHandle& app, const CommandCall&, const CommandArgs& args) {
  JORV_TAKE(label, args.optional_text("label"));
  return null_or(set_dock_badge_label(app, *label));
}

Answer run_clear_dock_badge(const AppHandle& app, const CommandCall&, const CommandArgs&) {
  return null_or(clear_dock_badge(app));
}

Answer run_update_theme_mode(const AppHandle& app, const CommandCall&, const CommandArgs& args) {
  JORV_TAKE(mode, args.text("mode"));
  return null_or(update_theme_mode(app, *mode));
}

Answer run_set_zoom(const AppHandle& app, const CommandCall& call, const CommandArgs& args) {
  auto window = calling_window(app, call);
  if (!window) return std::unexpected(window.error());
  JORV_TAKE(percent, args.number("percent"));
  return null_or(set_zoom(*window, *percent));
}

Answer run_webview_navigate(const AppHandle& app, const CommandCall& call,
                            const CommandArgs& args) {
  auto window = calling_window(app, call);
  if (!window) return std::unexpected(window.error());
  JORV_TAKE(action, args.text("action"));
  return null_or(webview_navigate(*window, *action));
}

#undef JORV_TAKE

// One table row: the command name, whether the command is spawned as a task, and its body.
struct Command {
  std::string_view name;
  bool task;  // runs on the async runtime
  Answer (*run)(const AppHandle&, const CommandCall&, const CommandArgs&);
};

// In the order names are matched. Commands whose bodies are not in this build stay unhandled.
constexpr Command kCommands[] = {
    {"send_notification", false, run_send_notification},
    {"close_notification", false, run_close_notification},
    {"increment_dock_badge", false, run_increment_dock_badge},
    {"set_dock_badge", false, run_set_dock_badge},
    {"set_dock_badge_label", false, run_set_dock_badge_label},
    {"clear_dock_badge", false, run_clear_dock_badge},
    {"update_theme_mode", true, run_update_theme_mode},
    {"set_zoom", false, run_set_zoom},
    {"webview_navigate", false, run_webview_navigate},
};

// Every failure, whether from argument parsing or from a body, reaches the page as an
// invalid_input error carrying the text.
void answer(const CommandCall& call, Answer result) {
  if (result) {
    call.reply(std::move(*result));
  } else {
    call.reply(platform::fail(platform::ErrorKind::invalid_input, std::move(result.error())));
  }
}

// Arguments that fail to parse are answered before the body runs.
void run(const AppHandle& app, const CommandCall& call, const Command& command) {
  auto args = CommandArgs::parse(call);
  if (!args) return answer(call, std::unexpected(args.error().message));
  answer(call, command.run(app, call, *args));
}

// A download answers when it ends, not when its task first waits: the call goes with it. Once
// started, download_file answers for itself whatever happens; what could throw before that is
// answered here, so that the page never waits for nothing.
void run_download_file(const AppHandle& app, const CommandCall& call) {
  try {
    auto args = CommandArgs::parse(call);
    if (!args) return answer(call, std::unexpected(args.error().message));
    auto window = calling_window(app, call);
    if (!window) return answer(call, std::unexpected(window.error()));
    auto params = args->record<DownloadFileParams>("params", deserialize_download_file_params);
    if (!params) return answer(call, std::unexpected(params.error().message));
    // Copies the call into the reply, so the page can be answered after this function has
    // returned.
    auto reply = [call](DownloadAnswer done) { answer(call, null_or(done)); };
    download_file(*window, app, std::move(*params), std::move(reply));
  } catch (...) {
    // Catches what throws before download_file takes over answering.
    answer(call, std::unexpected(download_stopped(std::current_exception())));
  }
}

}  // namespace

// download_file is checked first because it is not in kCommands. When this returns true after
// spawning, `call` has been moved into the task, so the caller must not use it again.
bool dispatch_command(const AppHandle& app, CommandCall& call) {
  if (call.command == "download_file") {
    app.spawn([app, call = std::move(call)] { run_download_file(app, call); });
    return true;
  }
  // A linear scan; the first row whose name matches wins.
  for (const Command& command : kCommands) {
    if (call.command != command.name) continue;
    if (command.task) {
      // Capturing `command` by reference is sound because kCommands has static storage duration.
      // The inline branch instead uses the caller's call without moving it.
      app.spawn([app, call = std::move(call), &command] { run(app, call, command); });
    } else {
      run(app, call, command);
    }
    return true;
  }
  // An unknown name leaves `call` untouched and unanswered.
  return false;
}

}  // namespace jorv
