// The program's part in the web process. It runs the program's questions to a page (which
// document is shown, which page made a call, a toast, a history step) without giving the page a
// user gesture: WebKit counts every script the UI process evaluates as one, and a page that never
// saw the user's hand would then be let to veto its close or open windows. Scripts run here
// through JavaScriptCore count as nothing.

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>

#include "messages.hpp"

namespace {

using platform::gtk::page_question_message;

WebKitScriptWorld* world_named(const char* name) {
  if (!name || !*name) return webkit_script_world_get_default();
  static std::map<std::string, WebKitScriptWorld*> worlds;
  auto [found, added] = worlds.try_emplace(name, nullptr);
  if (added) found->second = webkit_script_world_new_with_name(name);
  return found->second;
}

// The program's question, in the top frame, in the world it names (empty: the page's own); the
// answer is the boolean the script gives, or nothing.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), page_question_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const char* script = nullptr;
  const char* world = nullptr;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return FALSE;
  g_variant_get(parameters, "(&s&s)", &script, &world);
  // Deprecated for the frames of other processes that site isolation brings; this WebKit keeps a
  // page's frames in one process, so the top frame is here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  g_autoptr(JSCContext) context =
      frame ? webkit_frame_get_js_context_for_script_world(frame, world_named(world)) : nullptr;
  GVariant* answer = g_variant_new_maybe(G_VARIANT_TYPE_BOOLEAN, nullptr);
  if (context) {
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, script, -1);
    // A script that throws leaves the exception on the context; the next question starts clean.
    jsc_context_clear_exception(context);
    if (value && jsc_value_is_boolean(value)) {
      answer = g_variant_new_maybe(G_VARIANT_TYPE_BOOLEAN,
                                   g_variant_new_boolean(jsc_value_to_boolean(value)));
    }
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(page_question_message, answer));
  return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
