#pragma once
// The messages between the GTK runtime and its part in the web process (extension.cpp).

namespace platform::gtk {

// To a page: (script, script world; empty for the page's own) -> maybe a boolean, the script's.
inline constexpr const char* page_question_message = "jorv-ask";
// From a page: a script of the top page's origin begins (true) or ends (false) a call that may
// ask for a window or a download.
inline constexpr const char* top_call_message = "jorv-top-call";

}  // namespace platform::gtk
