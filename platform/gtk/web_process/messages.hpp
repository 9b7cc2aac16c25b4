#pragma once
// The messages between the GTK runtime and its part in the web process (extension.cpp).

namespace platform::gtk {

// To a page: (script, script world; empty for the page's own) -> maybe a boolean, the script's.
inline constexpr const char* page_question_message = "jorv-ask";

}  // namespace platform::gtk
