/*
 * Turns a raw RGBA image into a GdkPixbuf. The size and the byte count are checked first, then the
 * pixels are copied into a GBytes that the pixbuf keeps.
 */
#include "icon.hpp"

#include <limits>
#include <string>

namespace platform::gtk {

Result<Ref<GdkPixbuf>> pixbuf_from_image(const Image& image) {
  // Keeping each side at most INT_MAX / 4 lets width * 4, the row stride, fit in an int. A width
  // of 1000 gives a stride of 4000.
  constexpr std::uint64_t largest_side = std::numeric_limits<int>::max() / 4;
  // This is computed in 64 bits so the product cannot overflow before the comparison. A 2 x 3
  // image needs 24 bytes.
  std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.width > largest_side ||
      image.height > largest_side || image.rgba.size() != expected) {
    return fail(ErrorKind::invalid_input, "an icon of " + std::to_string(image.width) + " x " +
                                              std::to_string(image.height) + " pixels needs " +
                                              std::to_string(expected) + " bytes of RGBA, got " +
                                              std::to_string(image.rgba.size()));
  }
  g_autoptr(GBytes) pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
  int width = static_cast<int>(image.width);
  int height = static_cast<int>(image.height);
  return adopt(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
}

}  // namespace platform::gtk
