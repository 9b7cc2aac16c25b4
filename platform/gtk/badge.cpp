// The taskbar badge: docks and panels take a program's count from the launcher-entry signal
// (com.canonical.Unity.LauncherEntry, Update) sent for its desktop entry on the session bus. The
// desktop id is the identifier, which is also the program name GTK gives the windows.

#include <gio/gio.h>

#include "app_backend.hpp"
#include "platform/notification.hpp"
#include "window_backend.hpp"

namespace platform {

Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count) {
  auto& backend = static_cast<gtk::GtkWindowBackend&>(*window.backend());
  const std::string& identifier = backend.gtk_app()->context().config.identifier;
  if (identifier.empty()) return fail(ErrorKind::not_found, "the application has no identifier");

  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(ErrorKind::not_found, error ? error->message : "no session bus");

  std::string app_uri = "application://" + identifier + ".desktop";
  // Listeners match on the interface and the application, not the path; one path per program.
  std::string path =
      "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));
  // A count of zero or below has nothing to show: the badge goes, as it does for none.
  bool visible = count && *count > 0;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(visible));
  if (!g_dbus_connection_emit_signal(
          bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
          g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error)) {
    return fail(ErrorKind::other, error ? error->message : "the badge signal was not sent");
  }
  // The bus connection is shared; a program that ends right after still gets its count out.
  if (!g_dbus_connection_flush_sync(bus, nullptr, &error)) {
    return fail(ErrorKind::other, error ? error->message : "the badge signal was not sent");
  }
  return {};
}

}  // namespace platform
