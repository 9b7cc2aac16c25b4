// The floor of the page-bridge benchmark: a bare WebKitGTK window whose "jorv" message handler
// answers every message at once with the JSON text "false", as the program answers
// "plugin:window|is_fullscreen". The address is given on the command line.
#include "bare_window.hpp"

namespace {

gboolean answer(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                gpointer) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "false");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* address = bare_address(argc, argv, "bare-bridge");
  if (!address) return 2;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "jorv", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::jorv", G_CALLBACK(answer),
                   nullptr);
  return run_bare_window("bare-bridge", webkit_web_view_new_with_user_content_manager(content),
                         address);
}
