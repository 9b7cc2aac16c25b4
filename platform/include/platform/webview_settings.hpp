#pragma once
// Settings and steps reached through native web-view access (Window::with_native_webview).

#include "platform/error.hpp"

namespace platform {

// Whether the web view offers to save passwords. `native_webview` is what with_native_webview
// hands its closure.
Result<void> set_webview_password_autosave(void* native_webview, bool enabled);

// Steps the web view's own history one page back or forward; nothing when there is no such page.
void step_webview_history(void* native_webview, bool back);

}  // namespace platform
