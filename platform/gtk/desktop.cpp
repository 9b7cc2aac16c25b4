// The application's desktop services: image files, the tray, global shortcuts and the
// single-instance socket.

#include <gtk/gtk.h>

#include "app_backend.hpp"
#include "main_thread.hpp"

namespace platform::gtk {

// Decodes the file with gdk-pixbuf and copies it out as tightly packed RGBA. Each row copies only
// width×4 bytes, because the pixbuf's row stride may carry padding. For example, a 3-pixel row
// copies 12 bytes, even if the stride is larger.
Result<LoadedImage> GtkAppBackend::load_image(const std::filesystem::path& path) {
  g_autoptr(GError) error = nullptr;
  Ref<GdkPixbuf> loaded = adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!loaded) {
    return fail(ErrorKind::invalid_data, "cannot load the image " + path.string() + ": " +
                                             (error ? error->message : "unknown error"));
  }
  // A pixbuf without alpha gets an alpha channel. With no colour substituted, every pixel comes
  // out opaque.
  Ref<GdkPixbuf> rgba =
      gdk_pixbuf_get_has_alpha(loaded.get())
          ? std::move(loaded)
          : adopt(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  GdkPixbuf* pixbuf = rgba.get();
  LoadedImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // The size_t operand keeps width×height×4 from overflowing 32 bits.
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guint8* line = pixels + std::size_t(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + std::size_t{image.width} * 4);
  }
  return image;
}

// Runs on the event-loop thread. Trays are numbered from 1, by the count built so far. A failed
// create leaves the list unchanged, so the next tray reuses that number.
Result<void> GtkAppBackend::build_tray(TrayIconSettings settings) {
  return main_thread::call([&]() -> Result<void> {
    auto tray = Tray::create(self(), std::move(settings),
                             static_cast<unsigned>(built_trays_.size() + 1));
    if (!tray) return std::unexpected(tray.error());
    built_trays_.push_back(std::move(*tray));
    return {};
  });
}

// Only one plugin can be registered. A second call fails and keeps the first handler.
Result<void> GtkAppBackend::add_global_shortcut_plugin(GlobalShortcutPlugin plugin) {
  return main_thread::call([&]() -> Result<void> {
    if (global_shortcuts_) {
      return fail(ErrorKind::already_exists, "the global-shortcut plugin is registered already");
    }
    global_shortcuts_ = std::make_unique<GlobalShortcuts>(self(), std::move(plugin.handler));
    return {};
  });
}

// Fails until add_global_shortcut_plugin has run.
Result<void> GtkAppBackend::register_global_shortcut(const Shortcut& shortcut) {
  return main_thread::call([&]() -> Result<void> {
    if (!global_shortcuts_) {
      return fail(ErrorKind::other, "the global-shortcut plugin is not registered");
    }
    return global_shortcuts_->bind(shortcut);
  });
}

void GtkAppBackend::adopt_single_instance(std::unique_ptr<SingleInstance> single_instance) {
  single_instance_ = std::move(single_instance);
}

// Does nothing without a claimed instance, or without a plugin that has a callback. If several
// SingleInstancePlugin entries exist, the last one in the list wins. Every callback holds only a
// weak pointer, so once the backend is gone a hand-over is dropped.
void GtkAppBackend::serve_single_instance() {
  if (!single_instance_) return;
  const SingleInstancePlugin* plugin = nullptr;
  for (const Plugin& each : definition_.plugins) {
    if (const auto* found = std::get_if<SingleInstancePlugin>(&each)) plugin = found;
  }
  if (!plugin || !plugin->callback) return;
  std::weak_ptr<GtkAppBackend> weak = self();
  auto hand_over = [weak, callback = plugin->callback](std::vector<std::string> args,
                                                       std::string cwd) {
    if (auto app = weak.lock()) callback(AppHandle(app), std::move(args), std::move(cwd));
  };
  // A start while the last windows are closing, or asking whether to, would hand over to a program
  // about to end. The user who started it again sees the question that holds it up.
  auto hold = [weak] {
    auto app = weak.lock();
    // A backend that is gone does not hold a start.
    return app && app->may_close_every_window();
  };
  auto held = [weak] {
    if (auto app = weak.lock()) app->present_questions();
  };
  single_instance_->serve(std::move(hand_over), std::move(hold), std::move(held));
}

// Drops every tray and the global-shortcut handler. Calling it again does no harm, because clear
// and reset on empty members do nothing.
void GtkAppBackend::end_desktop_services() {
  built_trays_.clear();
  global_shortcuts_.reset();
}

}  // namespace platform::gtk
