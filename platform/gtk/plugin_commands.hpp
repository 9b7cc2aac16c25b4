#pragma once
// The platform's own page commands ("plugin:window|…", "plugin:webview|…", "plugin:shell|open").

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::gtk {

class GtkWindowBackend;

// Runs a platform command for the calling window on the event-loop thread and answers it once
// through `reply` (now or later). False, without answering, for a command it does not know.
bool run_platform_command(GtkWindowBackend& window, const std::string& command,
                          const std::string& args_json,
                          std::function<void(Result<std::string>)> reply);

// The print dialog for the window's page, as the page's print command and Control+P open it. It
// waits for the user's answer in a loop of its own, which ending the main loop does not end.
void show_print_dialog(GtkWindowBackend& window);
// Answers every open print dialog with Cancel, so that the program's end waits for no user.
void close_print_dialogs();

// The address shell open hands to the desktop: http, https, mailto and tel only.
Result<std::string> shell_open_address(std::string_view path);

}  // namespace platform::gtk
