// The program's part in the web process, for two things the UI process cannot do there.
//
// It runs the program's questions to a page (which document is shown, which page made a call, a
// toast, a history step) without giving the page a user gesture: WebKit counts every script the UI
// process evaluates as one, and a page that never saw the user's hand would then be let to veto its
// close or open windows. Scripts run here through JavaScriptCore count as nothing.
//
// And it tells the program when a script of the top page's own origin is asking for something that
// may open a window or start a download (window.open, a click or submit made by script): the UI
// process learns of such a request with no word of the frame that made it, and refuses those of
// other origins' frames unless the user acted. The hooks go into every frame's page world before
// any page script runs, so no frame finds an untouched copy elsewhere; a frame of another origin
// that takes another way is simply not vouched for.

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>

#include "messages.hpp"

namespace {

using platform::gtk::page_question_message;
using platform::gtk::top_call_message;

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

// What a frame's hooks report with: its page and frame, while they last.
struct FrameRef {
  GWeakRef page;
  GWeakRef frame;
  int same_origin = -1;  // as the top page, once asked: the frame's document stays, so does this
  int open_calls = 0;    // begun and reported, not yet ended: each end goes out, frame gone or not
};

void free_frame_ref(gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  g_weak_ref_clear(&ref->page);
  g_weak_ref_clear(&ref->frame);
  delete ref;
}

WebKitScriptWorld* own_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("jorv-frame-origin");
  return world;
}

// Asked in a world of the program's, where the page can change nothing: the top's location is
// readable only from a document of the top's origin.
bool same_origin_as_top(WebKitFrame* frame) {
  if (webkit_frame_is_main_frame(frame)) return true;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, own_world());
  if (!context) return false;
  g_autoptr(JSCValue) value = jsc_context_evaluate(
      context,
      "(() => { try { return typeof top.location.href === 'string'; } catch { return false; } })()",
      -1);
  jsc_context_clear_exception(context);
  return value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

void announce(gboolean begins, FrameRef* ref) {
  if (begins && ref->same_origin < 0) {
    g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
    if (!frame) return;
    ref->same_origin = same_origin_as_top(frame) ? 1 : 0;
  }
  if (begins ? ref->same_origin != 1 : ref->open_calls == 0) return;
  ref->open_calls += begins ? 1 : -1;
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->page));
  if (!page) return;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(top_call_message, g_variant_new_boolean(begins)), nullptr,
      nullptr, nullptr);
}

// Each hooked call is bracketed by two reports; the program takes what WebKit asks of it between
// them as the script's request. A dispatched event other than a click opens nothing, and frameworks
// dispatch many: those go by unreported.
constexpr const char* hook_script = R"((announce) => {
  const typeOf = Object.getOwnPropertyDescriptor(Event.prototype, "type").get;
  const isClick = (event) => { try { return Reflect.apply(typeOf, event, []) === "click"; } catch { return false; } };
  const hook = (owner, name, reported = () => true) => {
    const held = Object.getOwnPropertyDescriptor(owner, name);
    if (!held || typeof held.value !== "function") return;
    const original = held.value;
    const hooked = { [name](...args) {
      if (!reported(args)) return Reflect.apply(original, this, args);
      announce(true);
      try { return Reflect.apply(original, this, args); } finally { announce(false); }
    } }[name];
    Object.defineProperty(owner, name, { ...held, value: hooked });
  };
  hook(window, "open");
  hook(Document.prototype, "open", (args) => args.length > 2);
  hook(HTMLElement.prototype, "click");
  hook(EventTarget.prototype, "dispatchEvent", (args) => isClick(args[0]));
  hook(HTMLFormElement.prototype, "submit");
  hook(HTMLFormElement.prototype, "requestSubmit");
})";

void window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context(frame);
  if (!context) return;
  auto* ref = new FrameRef;
  g_weak_ref_init(&ref->page, page);
  g_weak_ref_init(&ref->frame, frame);
  g_autoptr(JSCValue) reporter = jsc_value_new_function(
      context, nullptr, G_CALLBACK(announce), ref, free_frame_ref, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
  g_autoptr(JSCValue) hooks = jsc_context_evaluate(context, hook_script, -1);
  if (hooks && jsc_value_is_function(hooks)) {
    g_autoptr(JSCValue) done =
        jsc_value_function_call(hooks, JSC_TYPE_VALUE, reporter, G_TYPE_NONE);
  }
  jsc_context_clear_exception(context);
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_cleared), nullptr);
}
