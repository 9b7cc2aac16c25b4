/*
 * Keeps a shared PageGroup on each web view's GObject data, so that the group lives as long as any
 * member view does. A view opened by another view joins the opener's group. Such a view also takes
 * a reference on the group's content manager. Handlers added through add_group_reporter receive
 * the group of the view they were added for, and open_windows prunes departed members as it lists
 * them. keep_on_view parks per-window module state on a view without owning it.
 */
#include "page_group.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "gobject.hpp"
#include "platform/process.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

constexpr const char* group_key = "jorv-page-group";
constexpr const char* content_key = "jorv-page-group-content";

using GroupRef = std::shared_ptr<PageGroup>;

// A null view yields null, so join with no related view starts a fresh group.
GroupRef* group_on(WebKitWebView* view) {
  return view ? static_cast<GroupRef*>(g_object_get_data(G_OBJECT(view), group_key)) : nullptr;
}

}  // namespace

void PageGroup::join(WebKitWebView* view, WebKitWebView* related,
                     std::weak_ptr<GtkWindowBackend> window) {
  GroupRef* shared = group_on(related);
  // Only a new group records a manager, which is its first view's.
  GroupRef group = shared ? *shared : std::make_shared<PageGroup>();
  if (!shared) group->content_ = webkit_web_view_get_user_content_manager(view);
  // The member's pages post to the manager of the group's first view, and its handlers are
  // connected there: it must outlive that view while a member lives.
  if (shared && group->content_) {
    // The view's destroy notify drops this reference, so the manager outlives the group's first
    // view while this member lives.
    g_object_set_data_full(G_OBJECT(view), content_key, g_object_ref(group->content_),
                           g_object_unref);
  }
  group->windows_.push_back(std::move(window));
  // The heap-held GroupRef is deleted with the view, releasing that view's share of the group.
  g_object_set_data_full(G_OBJECT(view), group_key, new GroupRef(std::move(group)),
                         [](gpointer held) { delete static_cast<GroupRef*>(held); });
}

std::shared_ptr<PageGroup> PageGroup::of(WebKitWebView* view) {
  GroupRef* group = group_on(view);
  if (!group) abort_with("A web view's page group was asked for before it joined one");
  return *group;
}

std::vector<std::shared_ptr<GtkWindowBackend>> PageGroup::open_windows() {
  std::vector<std::shared_ptr<GtkWindowBackend>> open;
  // One pass drops expired or closed windows and collects the live ones in join order.
  std::erase_if(windows_, [&](const std::weak_ptr<GtkWindowBackend>& entry) {
    auto window = entry.lock();
    if (!window || window->closed()) return true;
    open.push_back(std::move(window));
    return false;
  });
  return open;
}

void add_group_reporter(WebKitUserContentManager* content, WebKitWebView* view, const char* world,
                        const char* handler, std::string_view script, GroupMessage received) {
  const std::string text(script);
  g_autoptr(WebKitUserScript) user_script = webkit_user_script_new_for_world(
      text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  std::string signal = std::string("script-message-received::") + handler;
  // PageGroup::of aborts unless the view has already joined, so join must run before this.
  connect(content, signal.c_str(), received, PageGroup::of(view));
  webkit_user_content_manager_register_script_message_handler_in_world(content, handler, world);
}

bool has_keyboard_focus(const GtkWindowBackend& window) {
  GtkWindow* toplevel = window.gtk_window();
  return toplevel && gtk_window_is_active(toplevel);
}

void keep_on_view(WebKitWebView* view, const char* key, std::weak_ptr<void> state) {
  // Only a weak pointer is held, so once the module drops the state, kept_on_view returns null.
  g_object_set_data_full(G_OBJECT(view), key, new std::weak_ptr<void>(std::move(state)),
                         [](gpointer held) { delete static_cast<std::weak_ptr<void>*>(held); });
}

}  // namespace platform::gtk
