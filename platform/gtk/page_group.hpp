#pragma once
// The windows whose pages run with one user content manager. WebKit runs the pages of a view it
// took for a page's window.open with the opener's manager, whatever manager the view was given:
// their start scripts are the opener's, and every script message they post, from any script world,
// reaches the opener's handlers with nothing to tell which page sent it. So a handler serves the
// whole group of its view, and finds among the members the window a message belongs to.

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>
#include <vector>

namespace platform::gtk {

class GtkWindowBackend;

class PageGroup {
 public:
  // Puts `view`, of `window`, in the group of `related` (the view whose page asked for it), or
  // in a group of its own; before anything asks for the view's group.
  static void join(WebKitWebView* view, WebKitWebView* related,
                   std::weak_ptr<GtkWindowBackend> window);
  // The group `view` joined: the one every handler of the view's content manager serves.
  static std::shared_ptr<PageGroup> of(WebKitWebView* view);

  // The members still open, in the order they joined; the closed ones leave.
  std::vector<std::shared_ptr<GtkWindowBackend>> open_windows();

 private:
  std::vector<std::weak_ptr<GtkWindowBackend>> windows_;
  // The manager the members' pages run with; each later member holds a reference to it.
  WebKitUserContentManager* content_ = nullptr;
};

// Runs `script` at document start in every frame, in the program's script world `world`, which
// no page script reaches, and hands its messages to `handler` (`received`) with the group of `view`.
using GroupMessage = void (*)(WebKitUserContentManager*, WebKitJavascriptResult*,
                              std::shared_ptr<PageGroup>*);
void add_group_reporter(WebKitUserContentManager* content, WebKitWebView* view, const char* world,
                        const char* handler, std::string_view script, GroupMessage received);

// Whether the user's keys go to `window` now.
bool has_keyboard_focus(const GtkWindowBackend& window);

// A module's state for one window, kept on its web view under `key` (while the module holds it),
// where a handler serving the window's group finds it.
void keep_on_view(WebKitWebView* view, const char* key, std::weak_ptr<void> state);

template <class State>
std::shared_ptr<State> kept_on_view(WebKitWebView* view, const char* key) {
  auto* held = static_cast<std::weak_ptr<void>*>(g_object_get_data(G_OBJECT(view), key));
  return held ? std::static_pointer_cast<State>(held->lock()) : nullptr;
}

}  // namespace platform::gtk
