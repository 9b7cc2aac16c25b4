#pragma once
// Raw RGBA images as GdkPixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gobject.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"

namespace platform::gtk {

// A pixbuf with its own copy of the pixels; fails when the sizes and the bytes disagree.
Result<Ref<GdkPixbuf>> pixbuf_from_image(const Image& image);

}  // namespace platform::gtk
