// Password autosave on WebKitGTK: the web view has no password store of its own, so there is
// nothing to switch off, and asking for autosave is answered plainly instead of pretending.

#include "platform/webview_settings.hpp"

namespace platform {

Result<void> set_webview_password_autosave(void* native_webview, bool enabled) {
  if (native_webview == nullptr) return fail(ErrorKind::invalid_input, "no web view");
  if (enabled) {
    return fail(ErrorKind::other, "this web view keeps no passwords, so it cannot save them");
  }
  return {};
}

}  // namespace platform
