// The module's build of the application: GTK on the calling thread, which becomes the event-loop
// thread. The program reaches it through platform::build_app in the loader.

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "app_backend.hpp"
#include "exit_signals.hpp"
#include "focus_grabs.hpp"
#include "main_thread.hpp"
#include "module.hpp"
#include "platform/webview_settings.hpp"
#include "single_instance.hpp"

namespace platform::gtk {
namespace {

Result<App> build_gtk_app(AppDefinition definition, AppContext context,
                          std::optional<ClaimedInstance> claimed) {
  static bool built = false;
  if (built) return fail(ErrorKind::other, "the application is built already");
  std::unique_ptr<SingleInstance> single_instance;
  if (claimed) single_instance = std::make_unique<SingleInstance>(std::move(*claimed));

  // Before GTK starts its threads, so that none of them takes an exit signal.
  gtk::block_exit_signals();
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
  // Both halves of the windows' WM_CLASS are the identifier, which the desktop entry names as its
  // StartupWMClass. GTK's start gives the class the program name with a capital ("Com.…"), so
  // this comes after it and before the first window.
  if (!context.config.identifier.empty()) gdk_set_program_class(context.config.identifier.c_str());
  gtk::keep_focus_through_grabs();
  built = true;
  main_thread::adopt_current();

  auto backend = std::make_shared<GtkAppBackend>(std::move(definition), std::move(context));
  backend->adopt_single_instance(std::move(single_instance));
  backend->start();
  return App(backend);
}

Result<void> show_notification(const NotificationBuilder& notification) {
  return notification.show();
}

constexpr ModuleTable kModule{build_gtk_app,   set_webview_password_autosave,
                              step_webview_history, set_badge_count, show_notification};

}  // namespace
}  // namespace platform::gtk

extern "C" __attribute__((visibility("default"))) const platform::gtk::ModuleTable*
jorv_gtk_module() {
  return &platform::gtk::kModule;
}
