// The program file's large icon. The icon group is compiled into the program, so taking the icon
// "from the program file" means: the file must be there, and its icon is the group's largest image.

#include <gdk/gdkx.h>

#include <cstring>

#include "app_backend.hpp"
#include "main_thread.hpp"

namespace platform::gtk {
namespace {

// Reads `size` bytes from `at` as a little-endian number: the bytes 0x10 0x01 give 0x0110, that is
// 272.
std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// The largest image of an icon group file (its directory says 0 for 256 pixels), decoded.
Ref<GdkPixbuf> largest_image(std::span<const std::uint8_t> group) {
  // An icon group starts with a 6-byte header: a zero word, type 1 for icons, then the count of
  // 16-byte directory entries.
  if (group.size() < 6 || read_le(group, 0, 2) != 0 || read_le(group, 2, 2) != 1) return {};
  std::size_t count = read_le(group, 4, 2);
  std::size_t best = 0, best_side = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * i;
    // A count that promises more entries than the data holds refuses the whole group.
    if (entry + 16 > group.size()) return {};
    std::size_t side = group[entry] == 0 ? 256 : group[entry];
    if (side > best_side) {
      best_side = side;
      best = entry;
    }
  }
  // Each entry's side is at least 1, so this holds only for a count of 0.
  if (best_side == 0) return {};
  std::size_t size = read_le(group, best + 8, 4);
  std::size_t offset = read_le(group, best + 12, 4);
  // Bytes 8 and 12 of the entry give the image's length and offset within the group.
  if (offset > group.size() || size > group.size() - offset) return {};
  Ref<GdkPixbufLoader> loader = adopt(gdk_pixbuf_loader_new());
  bool written = gdk_pixbuf_loader_write(loader.get(), group.data() + offset, size, nullptr);
  bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // The loader owns its pixbuf, so a reference of its own is taken before the loader goes.
  return image ? adopt(static_cast<GdkPixbuf*>(g_object_ref(image))) : Ref<GdkPixbuf>{};
}

}  // namespace

Result<std::optional<NativeIcon>> GtkAppBackend::extract_large_icon(
    const std::filesystem::path& program) {
  std::error_code error;
  // A missing or unreadable program file gives no icon, not an error.
  if (!std::filesystem::is_regular_file(program, error)) return std::optional<NativeIcon>();
  Ref<GdkPixbuf> image = largest_image(context_.program_icon_group);
  if (!image) return std::optional<NativeIcon>();
  GdkPixbuf* raw = image.release();
  // The reference moves into the shared_ptr, whose deleter drops it when the last NativeIcon copy
  // goes.
  return std::optional<NativeIcon>(NativeIcon{std::shared_ptr<const void>(
      raw, [](const void* pixbuf) { g_object_unref(const_cast<void*>(pixbuf)); })});
}

void GtkAppBackend::send_large_icon(std::uintptr_t native_handle, const NativeIcon& icon) {
  main_thread::post([this, keep = self(), native_handle, icon] {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
      // Windows are matched by X11 window id, so a window that is not an X11 one never gets the
      // icon.
      if (native && GDK_IS_X11_WINDOW(native) && gdk_x11_window_get_xid(native) == native_handle) {
        auto* pixbuf = static_cast<GdkPixbuf*>(const_cast<void*>(icon.handle.get()));
        gtk_window_set_icon(window->gtk_window(), pixbuf);
        return;
      }
    }
  });
}

}  // namespace platform::gtk
