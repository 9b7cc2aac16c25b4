#pragma once
// Keyboard grabs are not focus changes for the page.

namespace platform::gtk {

// From now on a keyboard grab (a window manager's key binding such as Alt+F4 or Alt+Tab, a menu
// of this program) no longer takes the focus from the program's windows for its duration: their
// pages see no blur and keep their focused element. Focus that really moves to another window
// while a grab is held still leaves them. Once, after GTK has opened the display.
void keep_focus_through_grabs();

}  // namespace platform::gtk
