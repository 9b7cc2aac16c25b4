#pragma once
// The page a web view shows when its page cannot be loaded.

#include <glib.h>

#include <string>
#include <string_view>

namespace platform::gtk {

// Whether the program shows its own page for this failure of a main-frame load; cancelled
// loads and the engine's policy decisions keep the engine's handling.
bool shows_error_page_for(const GError* error);

// The page: the address, the reason in plain words, and "Try again". Every text from outside is
// escaped.
std::string error_page_html(std::string_view address, const GError* error);

}  // namespace platform::gtk
