// X tells a window that a grab took its keyboard as if the focus had gone (FocusOut, mode Grab),
// and GTK passes that on as a focus change: a page would see a blur when the window manager only
// grabbed Alt+F4, and keys still on their way to it would land on a page that has dropped its
// editor's focus. Browsers do not lose the page's focus to a grab; nor do the program's windows.

#include "focus_grabs.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

int xi_opcode = -1;

// Whether a FocusOut of mode `mode` comes of a grab, and what it means otherwise: a focus that
// moves to another window while a grab is held (WhileGrabbed) leaves the window for good, which
// GTK would not act on, since it counts the focus as gone with the grab already.
GdkFilterReturn focus_out(int& mode, int grab, int passive_grab, int while_grabbed, int normal) {
  if (mode == grab || mode == passive_grab) return GDK_FILTER_REMOVE;
  if (mode == while_grabbed) mode = normal;
  return GDK_FILTER_CONTINUE;
}

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type == FocusOut) {
    return focus_out(event->xfocus.mode, NotifyGrab, NotifyGrab, NotifyWhileGrabbed, NotifyNormal);
  }
  // GTK reads the cookie's data before any filter runs.
  XGenericEventCookie& cookie = event->xcookie;
  if (event->type != GenericEvent || cookie.extension != xi_opcode ||
      cookie.evtype != XI_FocusOut || !cookie.data) {
    return GDK_FILTER_CONTINUE;
  }
  auto* out = static_cast<XIFocusOutEvent*>(cookie.data);
  return focus_out(out->mode, XINotifyGrab, XINotifyPassiveGrab, XINotifyWhileGrabbed,
                   XINotifyNormal);
}

}  // namespace

void keep_focus_through_grabs() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  int event_base = 0, error_base = 0;
  if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &xi_opcode, &event_base,
                       &error_base)) {
    xi_opcode = -1;
  }
  gdk_window_add_filter(nullptr, filter, nullptr);
}

}  // namespace platform::gtk
