// The web view's own history steps, for the program's native navigation.

#include <webkit2/webkit2.h>

#include "platform/webview_settings.hpp"

namespace platform {

void step_webview_history(void* native_webview, bool back) {
  auto* view = WEBKIT_WEB_VIEW(native_webview);
  if (view == nullptr) return;
  // Nothing to step to is no error: a back key on the first page does nothing, as in a browser.
  if (back) {
    if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
  } else if (webkit_web_view_can_go_forward(view)) {
    webkit_web_view_go_forward(view);
  }
}

}  // namespace platform
