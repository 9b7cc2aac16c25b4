// What the end-to-end tests see of the X display, without a window manager on it:
//   x11-probe windows             one JSON line per top-level window (id, pid, name, WM_CLASS,
//                                 geometry)
//   x11-probe close <id>          the window manager's close button: WM_DELETE_WINDOW
//   x11-probe resize <id> <w> <h> the user dragging the window's edge
//   x11-probe shot <id> <png>     a screenshot of the window; says whether it is one colour
//   x11-probe other <name>        another program's window, named <name>, until killed
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Closes the display when main returns.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Releases buffers that Xlib allocated, such as property data, class hint strings and the child
// list of a query.
struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

// Returning 0 makes Xlib drop the error and carry on; the default handler would print it and end
// the probe.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go under us

// Reads a whole property as raw bytes: up to 1 << 20 units of 32 bits, with the requested type.
// Gives nothing when the call fails, returns no data, or the property does not exist.
std::optional<std::vector<unsigned char>> property(Display* display, Window window,
                                                   const char* name, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False,
                         type, &actual_type, &format, &count, &rest, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreer> owned(data);
  // A missing property still comes back as a success with type None; the buffer is freed by the
  // owner above either way.
  if (actual_type == None) return std::nullopt;
  // Format 32 comes back as longs, whatever their size on this machine.
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  // The byte count is the item count times the unit size. For example, an 8-bit name of 5
  // characters gives 5 bytes, while one CARDINAL on a 64-bit machine gives 8 bytes.
  return std::vector<unsigned char>(data, data + count * unit);
}

// Prefers the UTF-8 _NET_WM_NAME, falls back to the plain WM_NAME string, and gives an empty name
// when neither is set.
std::string window_name(Display* display, Window window) {
  if (auto name =
          property(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False))) {
    return {name->begin(), name->end()};
  }
  if (auto name = property(display, window, "WM_NAME", XA_STRING))
    return {name->begin(), name->end()};
  return {};
}

// The pid is read as one long; a missing or too short property gives 0.
long window_pid(Display* display, Window window) {
  auto pid = property(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid || pid->size() < sizeof(long)) return 0;
  long value = 0;
  std::memcpy(&value, pid->data(), sizeof value);
  return value;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// WM_CLASS: the instance name, then the class.
std::string window_class(Display* display, Window window) {
  // Gives a JSON array of the two strings, or "[]" when the window has no class hint.
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return "[]";
  // Both strings are freed with XFree; a null member is written as an empty string.
  std::unique_ptr<char, XFreer> name(hint.res_name);
  std::unique_ptr<char, XFreer> klass(hint.res_class);
  return "[" + json_text(name ? name.get() : "") + "," + json_text(klass ? klass.get() : "") + "]";
}

// Lists only the direct children of the root window; with no window manager reparenting them,
// these are the programs' top-level windows. Any window whose attributes cannot be read, for
// example because it has just gone, is skipped. x and y are relative to the root.
int list_windows(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 1;
  std::unique_ptr<Window, XFreer> owned(children);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    std::printf(
        "{\"id\":%lu,\"pid\":%ld,\"name\":%s,\"class\":%s,\"viewable\":%s,\"x\":%d,\"y\":%d,"
        "\"width\":%d,\"height\":%d}\n",
        children[i], window_pid(display, children[i]),
        json_text(window_name(display, children[i])).c_str(),
        window_class(display, children[i]).c_str(),
        attributes.map_state == IsViewable ? "true" : "false", attributes.x, attributes.y,
        attributes.width, attributes.height);
  }
  return 0;
}

// Sends the WM_PROTOCOLS client message that a window manager sends for its close button. Format
// 32 makes the receiver read the data as longs, with the protocol atom first and the timestamp
// second. An empty event mask delivers the message to the window's owner.
int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSync makes the server receive the request, and report any error, before the probe exits.
  XSync(display, False);
  return 0;
}

// Resizes the window directly, so its owner gets the same configure notification a user resize
// would produce.
int resize_window(Display* display, Window window, unsigned int width, unsigned int height) {
  XResizeWindow(display, window, width, height);
  XSync(display, False);
  return 0;
}

// Scales the bits under a colour mask to 0–255. For mask 0xff0000 and pixel 0x336699, the shift is
// 16 and the maximum 255, so the result is 0x33 = 51. A 5-bit mask gives a maximum of 31, which
// maps to 255. A zero mask gives 0.
int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255UL / max);
}

// Copies the whole window into 8-bit RGB rows with no alpha or padding, while checking whether
// every raw pixel equals the one at the top-left corner.
int screenshot(Display* display, Window window, const char* path) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    std::fprintf(stderr, "x11-probe: window %lu is not viewable\n", window);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(attributes.width),
                            static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "x11-probe: cannot read window %lu\n", window);
    return 1;
  }
  const int width = attributes.width;
  const int height = attributes.height;
  const auto stride = static_cast<std::size_t>(width) * 3;
  bool uniform = true;
  auto* pixels = static_cast<guchar*>(g_malloc(stride * static_cast<std::size_t>(height)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uniform = uniform && pixel == XGetPixel(image, 0, 0);
      guchar* out = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
      out[0] = static_cast<guchar>(channel(pixel, image->red_mask));
      out[1] = static_cast<guchar>(channel(pixel, image->green_mask));
      out[2] = static_cast<guchar>(channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  // The pixbuf takes over the pixel buffer; its destroy callback frees that buffer when the pixbuf
  // is released.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      pixels, GDK_COLORSPACE_RGB, FALSE, 8, width, height, static_cast<int>(stride),
      [](guchar* data, gpointer) { g_free(data); }, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "x11-probe: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  // A window whose page has not been painted yet is one colour; the caller may try again.
  std::puts(uniform ? "uniform" : "painted");
  return 0;
}

// Creates a 300×200 white window with the given name, maps it, and prints its id. The flush lets a
// caller reading the pipe get the id at once; the probe then handles events forever and never
// returns.
int other_window(Display* display, const char* name) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, window, name);
  XMapWindow(display, window);
  XSync(display, False);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  for (XEvent event;;) XNextEvent(display, &event);
}

// Base 0 accepts the decimal ids that "windows" prints as well as 0x hex. Text that is not a
// number gives 0.
Window window_id(const char* text) { return std::strtoul(text, nullptr, 0); }

unsigned int dimension(const char* text) {
  return static_cast<unsigned int>(std::strtoul(text, nullptr, 10));
}

}  // namespace

// Each argument count must match exactly. A missing display and bad usage both exit with 2, while
// the commands themselves return 0 on success or 1 on failure.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "x11-probe: cannot open display %s\n", XDisplayName(nullptr));
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  if (command == "windows" && argc == 2) return list_windows(display.get());
  if (command == "close" && argc == 3) return close_window(display.get(), window_id(argv[2]));
  if (command == "resize" && argc == 5) {
    return resize_window(display.get(), window_id(argv[2]), dimension(argv[3]), dimension(argv[4]));
  }
  if (command == "shot" && argc == 4) return screenshot(display.get(), window_id(argv[2]), argv[3]);
  if (command == "other" && argc == 3) return other_window(display.get(), argv[2]);
  std::fprintf(stderr,
               "usage: x11-probe windows | close <id> | resize <id> <w> <h> | shot <id> <png> | "
               "other <name>\n");
  return 2;
}
