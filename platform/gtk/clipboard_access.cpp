// Reading the clipboard from a page script (navigator.clipboard.readText, the paste fallback of a
// Control+V that raised no paste event). WebKit asks before a page may read what another program
// put on the clipboard; nobody would answer, so the read fails. A page the program trusts with
// its commands gets the read, any other page is refused.

#include "page_bridge.hpp"

#include "app_backend.hpp"
#include "platform/acl.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

struct ClipboardLink {
  std::weak_ptr<GtkWindowBackend> window;
};

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               ClipboardLink* link) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
  auto window = link->window.lock();
  const gchar* address = webkit_web_view_get_uri(view);
  bool trusted = false;
  if (window && !window->closed()) {
    auto& app = *window->gtk_app();
    trusted = app.authority().trusts(
        window->label(), window->label(),
        acl::page_origin(address ? address : "", app.local_content_origin()));
  }
  trusted ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void attach_clipboard_access(WebKitWebView* view, std::weak_ptr<GtkWindowBackend> window) {
  connect(view, "permission-request", on_permission_request, ClipboardLink{std::move(window)});
}

}  // namespace platform::gtk
