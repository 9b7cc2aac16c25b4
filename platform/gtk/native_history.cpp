// The web view's own history steps, for the program's native navigation.

#include <webkit2/webkit2.h>

#include "platform/webview_settings.hpp"

namespace platform {

void step_webview_history(void* native_webview, bool back) {
  auto* view = WEBKIT_WEB_VIEW(native_webview);
  if (view == nullptr) return;
  if (back) {
    webkit_web_view_go_back(view);
  } else {
    webkit_web_view_go_forward(view);
  }
}

}  // namespace platform
