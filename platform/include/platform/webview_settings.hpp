#pragma once
// Settings reached through native web-view access (Window::with_native_webview).

#include "platform/error.hpp"

namespace platform {

// Whether the web view offers to save passwords. `native_webview` is what with_native_webview
// hands its closure.
Result<void> set_webview_password_autosave(void* native_webview, bool enabled);

}  // namespace platform
