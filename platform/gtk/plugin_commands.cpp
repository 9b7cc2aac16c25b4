// The platform's own page commands: the current window (drag, fullscreen, maximize, ...), the
// web view (print, inspector) and shell open. They run on the event-loop thread after the
// permission check, like the program's commands.

#include "plugin_commands.hpp"

#include <gio/gio.h>
#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "gobject.hpp"
#include "main_thread.hpp"
#include "platform/url.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

using nlohmann::json;
using Reply = std::function<void(Result<std::string>)>;

Result<std::string> null_answer() { return std::string("null"); }

// Answers a known command now: `return answer(reply, ...);` ends its branch.
bool answer(const Reply& reply, Result<std::string> result) {
  reply(std::move(result));
  return true;
}

Result<std::string> invalid(std::string_view command, std::string_view text) {
  return fail(ErrorKind::invalid_input,
              "invalid args for command " + std::string(command) + ": " + std::string(text));
}

// A flag argument {"value": true|false}.
Result<bool> flag(std::string_view command, const json& args) {
  auto value = args.find("value");
  if (value == args.end() || !value->is_boolean()) {
    return std::unexpected(invalid(command, "`value` must be true or false").error());
  }
  return value->get<bool>();
}

// Moves the window with the pointer, as a press on a title bar would: the page calls this from
// its own mouse-down, so the button is the primary one and the pointer is where it was pressed.
void start_dragging(GtkWindowBackend& window) {
  GtkWindow* gtk_window = window.gtk_window();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk_window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(gtk_window, 1, x, y, GDK_CURRENT_TIME);
}

void toggle_devtools(GtkWindowBackend& window) {
  WebKitWebView* view = window.web_view();
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

struct LaunchLink {
  Reply reply;
  std::string address;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LaunchLink> link(static_cast<LaunchLink*>(data));
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    link->reply(fail(ErrorKind::other, "Failed to open " + link->address + ": " +
                                           (error ? error->message : "no handler")));
    return;
  }
  link->reply(null_answer());
}

}  // namespace

void show_print_dialog(GtkWindowBackend& window) {
  auto operation = adopt(webkit_print_operation_new(window.web_view()));
  webkit_print_operation_run_dialog(operation.get(), window.gtk_window());
}

void close_print_dialogs() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* each = toplevels; each; each = each->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(each->data)) {
      gtk_dialog_response(GTK_DIALOG(each->data), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(toplevels);
}

Result<std::string> shell_open_address(std::string_view path) {
  auto url = Url::parse(path);
  if (!url) {
    return fail(ErrorKind::invalid_input, "shell open: not an address: " + std::string(path));
  }
  // Only addresses another program is meant to receive: a page must never make the desktop open
  // a local file or hand itself to an arbitrary registered scheme.
  static constexpr std::array<std::string_view, 4> allowed = {"http", "https", "mailto", "tel"};
  if (std::find(allowed.begin(), allowed.end(), url->scheme()) == allowed.end()) {
    return fail(ErrorKind::permission_denied,
                "shell open: the scheme " + url->protocol() + " is not allowed (only http, " +
                    "https, mailto and tel addresses open outside)");
  }
  return std::string(url->href());
}

bool run_platform_command(GtkWindowBackend& window, const std::string& command,
                          const std::string& args_json, Reply reply) {
  json args = json::parse(args_json, nullptr, false);
  if (args.is_discarded() || args.is_null()) args = json::object();

  GtkWindow* gtk_window = window.gtk_window();
  GdkWindowState state = window.window_state();
  if (command == "plugin:window|start_dragging") {
    start_dragging(window);
  } else if (command == "plugin:window|is_fullscreen") {
    return answer(reply, (state & GDK_WINDOW_STATE_FULLSCREEN) ? "true" : "false");
  } else if (command == "plugin:window|set_fullscreen") {
    auto on = flag(command, args);
    if (!on) return answer(reply, std::unexpected(on.error()));
    *on ? gtk_window_fullscreen(gtk_window) : gtk_window_unfullscreen(gtk_window);
  } else if (command == "plugin:window|theme") {
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    }
    return answer(reply, std::string(dark ? "\"dark\"" : "\"light\""));
  } else if (command == "plugin:window|toggle_maximize") {
    (state & GDK_WINDOW_STATE_MAXIMIZED) ? gtk_window_unmaximize(gtk_window)
                                         : gtk_window_maximize(gtk_window);
  } else if (command == "plugin:window|maximize") {
    gtk_window_maximize(gtk_window);
  } else if (command == "plugin:window|minimize") {
    gtk_window_iconify(gtk_window);
  } else if (command == "plugin:window|set_resizable") {
    auto on = flag(command, args);
    if (!on) return answer(reply, std::unexpected(on.error()));
    gtk_window_set_resizable(gtk_window, *on);
  } else if (command == "plugin:window|close") {
    // A close request like the title bar's: the program may keep the window.
    gtk_window_close(gtk_window);
  } else if (command == "plugin:webview|print") {
    show_print_dialog(window);
  } else if (command == "plugin:webview|internal_toggle_devtools") {
    toggle_devtools(window);
  } else if (command == "plugin:shell|open") {
    auto path = args.find("path");
    if (path == args.end() || !path->is_string()) {
      return answer(reply, invalid(command, "`path` must be a string"));
    }
    auto address = shell_open_address(path->get<std::string>());
    if (!address) return answer(reply, std::unexpected(address.error()));
    auto* link = new LaunchLink{std::move(reply), *address};
    g_app_info_launch_default_for_uri_async(address->c_str(), nullptr, nullptr, launched, link);
    return true;
  } else {
    return false;
  }
  return answer(reply, null_answer());
}

}  // namespace platform::gtk
