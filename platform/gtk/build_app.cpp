// platform::build_app for the GTK runtime: GTK on the calling thread, which becomes the
// event-loop thread.

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "app_backend.hpp"
#include "main_thread.hpp"
#include "single_instance.hpp"

namespace platform {

Result<App> build_app(AppDefinition definition, AppContext context) {
  static bool built = false;
  if (built) return fail(ErrorKind::other, "the application is built already");

  // A later start hands over here and ends, before GTK or a web view costs it anything.
  std::unique_ptr<gtk::SingleInstance> single_instance;
  for (const Plugin& plugin : definition.plugins) {
    if (!std::holds_alternative<SingleInstancePlugin>(plugin)) continue;
    auto claimed = gtk::SingleInstance::claim(context.config.identifier);
    if (!claimed) return fail(claimed.error().kind, "single instance: " + claimed.error().message);
    single_instance = std::move(*claimed);
  }

  // WebKit's DMA-BUF renderer leaves windows blank under Xvfb and on some drivers; the user's
  // own choice stays.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // X11 only: native handles are X11 window ids, and the shortcut grab is an X11 one.
  gdk_set_allowed_backends("x11");
  if (!context.config.identifier.empty()) g_set_prgname(context.config.identifier.c_str());
  if (context.config.product_name) g_set_application_name(context.config.product_name->c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(ErrorKind::other, "cannot open the X11 display (is DISPLAY set?)");
  }
  built = true;
  gtk::main_thread::adopt_current();

  auto backend = std::make_shared<gtk::GtkAppBackend>(std::move(definition), std::move(context));
  backend->adopt_single_instance(std::move(single_instance));
  backend->start();
  return App(backend);
}

}  // namespace platform
