// The page bridge: messages {key, cmd, args} from the host bridge script, answered once.

#include "page_bridge.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "app_backend.hpp"
#include "main_thread.hpp"
#include "page_group.hpp"
#include "platform/command.hpp"
#include "platform/process.hpp"
#include "plugin_commands.hpp"
#include "web_process/messages.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

// This is the script message handler's name. attach_page_bridge registers it and also uses it as
// the detail of the signal it connects, so the two must stay equal.
constexpr const char* handler_name = "jorv";

// Sixteen random bytes come from getrandom, or else from /dev/urandom. They are written out as 32
// lowercase hex digits, and the process aborts when neither source gives all sixteen.
std::string make_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so reads repeat until the buffer is full. EINTR
  // retries, while an error or a zero read stops the loop.
  while (got < sizeof bytes) {
    ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  // A partial getrandom fill is not kept: the whole buffer is read again from /dev/urandom.
  if (got < sizeof bytes) {
    std::ifstream source("/dev/urandom", std::ios::binary);
    if (!source.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
      abort_with(std::string("No random source for the page bridge key: ") + std::strerror(errno));
    }
  }
  // Each byte gives two digits, high nibble first, so 0xa7 becomes "a7" and the key is always 32
  // characters.
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    key += digits[byte >> 4];
    key += digits[byte & 15];
  }
  return key;
}

// Every occurrence of token in script is replaced with value. With no occurrence, the script comes
// back unchanged.
std::string replaced(std::string_view script, std::string_view token, const std::string& value) {
  std::string out;
  out.reserve(script.size());
  // Each pass copies the text before the next token. When find gives npos, substr(0, npos) copies
  // the rest and the loop ends. For example, "a#b#" with token "#" and value "K" gives "aKbK".
  while (true) {
    std::size_t found = script.find(token);
    out += script.substr(0, found);
    if (found == std::string_view::npos) return out;
    out += value;
    script.remove_prefix(found + token.size());
  }
}

using ReplyRef =
    std::unique_ptr<WebKitScriptMessageReply,
                    MainThreadRelease<WebKitScriptMessageReply, webkit_script_message_reply_unref>>;

// An answer that may come from any thread, later; the page hears the first one only.
struct PendingReply {
  ReplyRef reply;
  // This is the page's JavaScript context, which settle uses to build the string value of a
  // successful answer.
  Ref<JSCContext> context;
  // settle sets this on the first answer and drops later ones, so the page hears at most one.
  bool answered = false;
};

// The named property is returned only when it is a JavaScript string. A missing or non-string
// member gives nullopt, which callers turn into a refusal.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) member = jsc_value_object_get_property(object, name);
  if (!member || !jsc_value_is_string(member)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(member);
  return std::string(text ? text : "");
}

// The named property comes back as JSON text. A missing or undefined member, or one that gives no
// JSON, becomes "null".
std::string json_member(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) member = jsc_value_object_get_property(object, name);
  if (!member || jsc_value_is_undefined(member)) return "null";
  g_autofree char* json = jsc_value_to_json(member, 0);
  return json ? json : "null";
}

// On the event-loop thread.
void settle(PendingReply& pending, const Result<std::string>& answer) {
  // Answers can come from the permission check, from the caller search and from the command's
  // reply, but only the first one reaches the page.
  if (pending.answered) return;
  pending.answered = true;
  if (answer) {
    // The page's bridge parses the JSON text itself.
    g_autoptr(JSCValue) value = jsc_value_new_string(pending.context.get(), answer->c_str());
    webkit_script_message_reply_return_value(pending.reply.get(), value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply.get(),
                                                     answer.error().message.c_str());
  }
}

// A call that passed the key check, on its way to the window that made it.
struct PageCall {
  std::string command;
  std::string args;  // JSON
  std::shared_ptr<PendingReply> pending;
};

// Hands the call to the platform's own commands or to the program's handler; a command neither
// knows is answered here.
void forward(GtkWindowBackend& window, std::string command, std::string args,
             const std::shared_ptr<PendingReply>& pending) {
  // A reply may be made on any thread and more than once. Each one is carried to the loop thread,
  // where settle keeps only the first.
  auto reply = [pending](Result<std::string> answer) {
    main_thread::post([pending, answer = std::move(answer)] { settle(*pending, answer); });
  };
  // Commands beginning with "plugin:" go only to the platform's commands. They never reach the
  // program's handler, even when no platform command matches.
  if (command.starts_with("plugin:")) {
    if (!run_platform_command(window, command, args, reply)) {
      reply(fail(ErrorKind::not_found, "Command " + command + " not found"));
    }
    return;
  }
  // A missing handler, or one that returns false, is answered with not found. A handler that
  // returns true answers through the reply carried in call.
  const CommandHandler& handler = window.gtk_app()->definition().command_handler;
  CommandCall call{command, std::move(args), window.label(), reply};
  if (!handler || !handler(AppHandle(window.gtk_app()), call)) {
    reply(fail(ErrorKind::not_found, "Command " + command + " not found"));
  }
}

// Checked against the address the window's web view shows now, which is the calling page's: only
// the top frame holds the key.
void serve(GtkWindowBackend& window, PageCall& call) {
  // The web view's current address is what the command permission is checked against. A view with
  // no address is checked with an empty string.
  const gchar* address = webkit_web_view_get_uri(window.web_view());
  if (auto permitted = AppHandle(window.gtk_app())
                           .check_command(call.command, window.label(), address ? address : "");
      !permitted) {
    settle(*call.pending, std::unexpected(permitted.error()));
    return;
  }
  forward(window, std::move(call.command), std::move(call.args), call.pending);
}

// Asks the bridge of every page that posts to this handler whether call `id` is its own.
void find_caller(const std::vector<std::shared_ptr<GtkWindowBackend>>& windows,
                 const std::string& id, PageCall call) {
  struct Search {
    PageCall call;
    std::size_t unanswered = 0;
    bool found = false;
  };
  // Every callback shares this search, which starts with one outstanding answer per window.
  auto search = std::make_shared<Search>(Search{std::move(call), windows.size()});
  // on_message accepts only ids of 32 hex digits, so the id placed inside this quoted script
  // cannot end the string early.
  const std::string script = "(() => { try { return window.__JORV_BRIDGE__.sent(\"" + id +
                             "\") === true; } catch { return false; } })()";
  for (const auto& window : windows) {
    ask_page(window->web_view(), script, nullptr,
             [search, asked = std::weak_ptr(window)](std::optional<bool> mine) {
               // Each answer counts down, even after the caller is found, so the count reaches
               // zero only when every window has answered.
               --search->unanswered;
               // Once a caller is found, later answers are ignored, so the call is served at most
               // once.
               if (search->found) return;
               auto caller = asked.lock();
               // An answer that is not a boolean, false, a window already destroyed, or one that
               // is closed all count as not the caller.
               if (mine.value_or(false) && caller && !caller->closed()) {
                 search->found = true;
                 serve(*caller, search->call);
               } else if (search->unanswered == 0) {
                 settle(*search->call.pending,
                        fail(ErrorKind::not_found, "the calling page is gone"));
               }
             });
  }
}

// This is true only for exactly 32 characters of 0-9 and a-f. Uppercase hex digits fail.
bool is_call_id(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Each message a page posts is handled here. The key and the shape are checked, then the call is
// served directly when the group has one window, or the calling page is searched for. Returning
// TRUE marks the message handled, including refusals, which are answered at once.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    std::shared_ptr<PageGroup>* group) {
  auto refuse = [&](const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    return TRUE;
  };
  // Only the top page's bridge script knows the key; a frame or a page script posting here
  // without it gets nothing done.
  std::optional<std::string> key;
  // A message that is not an object, or that lacks a string key, has no key and is refused just
  // like one with a wrong key.
  if (jsc_value_is_object(message)) key = string_member(message, "key");
  if (!key || *key != invoke_key()) return refuse("invalid invoke key");
  std::optional<std::string> command = string_member(message, "cmd");
  if (!command) return refuse("invalid invoke message: cmd must be a string");
  // Every window of the group posts here; with several, each page's bridge is asked whether the
  // call was its own.
  std::vector<std::shared_ptr<GtkWindowBackend>> windows = (*group)->open_windows();
  // A group with no open window has nobody to serve the call.
  if (windows.empty()) return refuse("the window is closed");
  std::string args = json_member(message, "args");
  // The limit applies to the JSON text. The refusal shows it in whole MiB, rounded down.
  if (args.size() > CommandArgs::max_bytes) {
    return refuse("invalid invoke message: the arguments of " + *command + " are larger than " +
                  std::to_string(CommandArgs::max_bytes / (1024 * 1024)) + " MiB");
  }
  // The reply gets its own reference so it can be answered after this handler has returned.
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context = retain(jsc_value_get_context(message));
  PageCall call{*command, std::move(args), pending};
  // With one window there is no doubt about the caller, so no id is needed.
  if (windows.size() == 1) {
    serve(*windows.front(), call);
    return TRUE;
  }
  // With several windows the message must carry an id, so that each page's bridge can be asked
  // about it.
  std::optional<std::string> id = string_member(message, "id");
  if (!id || !is_call_id(*id)) return refuse("invalid invoke message: id must be 32 hex digits");
  find_caller(windows, *id, std::move(call));
  return TRUE;
}

}  // namespace

// The script is injected at document start, into the top frame only or into every frame.
void add_user_script(WebKitUserContentManager* content, const std::string& text,
                     bool main_frame_only) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(text.c_str(),
                             main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                             : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// The key is made once per process, on first use, so every page bridge shares it.
const std::string& invoke_key() {
  static const std::string key = make_key();
  return key;
}

std::string with_invoke_key(std::string_view script) {
  return replaced(script, invoke_key_token, invoke_key());
}

// The name is random per process and fixed once made, like the invoke key.
const std::string& download_frame_name() {
  static const std::string name = "jorv-download-" + make_key();
  return name;
}

std::string with_download_frame(std::string_view script) {
  return replaced(script, download_frame_token, download_frame_name());
}

// The script and the world name are sent to the program's part in the web process. answered then
// gets a boolean, or nullopt when the reply fails or carries no boolean.
void ask_page(WebKitWebView* view, std::string_view script, const char* world,
              std::function<void(std::optional<bool>)> answered) {
  using Answered = std::function<void(std::optional<bool>)>;
  // The heap callback is owned from here on, so it is freed exactly once whether or not a reply
  // arrived.
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Answered> callback(static_cast<Answered*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    GVariant* value = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    std::optional<bool> answer;
    // The reply must be a maybe-boolean ("mb"). An empty maybe, another type or an error all give
    // nullopt.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("mb"))) {
      g_autoptr(GVariant) given = g_variant_get_maybe(value);
      if (given) answer = g_variant_get_boolean(given) != FALSE;
    }
    (*callback)(answer);
  };
  // The program's part in the web process runs it: evaluated from here, it would count as the
  // user's gesture in the page.
  const std::string text(script);
  // A null world travels as an empty string, since the message always carries two strings.
  WebKitUserMessage* question = webkit_user_message_new(
      page_question_message, g_variant_new("(ss)", text.c_str(), world ? world : ""));
  webkit_web_view_send_message_to_page(view, question, nullptr, finished,
                                       new Answered(std::move(answered)));
}

// then runs once an asynchronous round trip to the web view completes. The copy-command query is
// used only for its completion.
void when_page_caught_up(WebKitWebView* view, std::function<void()> then) {
  using Then = std::function<void()>;
  webkit_web_view_can_execute_editing_command(
      view, WEBKIT_EDITING_COMMAND_COPY, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Then> caught_up(static_cast<Then*>(data));
        g_autoptr(GError) error = nullptr;
        // The query's answer and error are both ignored, and then runs in every case.
        webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, &error);
        (*caught_up)();
      },
      new Then(std::move(then)));
}

// The handler with reply is registered on the default world. on_message is connected with the
// view's page group, which it reads to find the group's open windows.
void attach_page_bridge(WebKitUserContentManager* content, WebKitWebView* view) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  connect(content, signal.c_str(), on_message, PageGroup::of(view));
}

}  // namespace platform::gtk
