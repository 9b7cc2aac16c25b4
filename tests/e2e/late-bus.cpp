// Preloaded into the program by a tray test: the tray library's first session bus arrives a
// second late, after the library has already found the panel's watcher, as on a busy start.

#include <dlfcn.h>
#include <gio/gio.h>

#include <cstring>

namespace {

struct Late {
  GAsyncReadyCallback callback;
  gpointer data;
  GAsyncResult* result = nullptr;
};

bool from_tray_library(GAsyncReadyCallback callback) {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(callback), &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "appindicator") != nullptr;
}

}  // namespace

extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
                          gpointer data) {
  using Real = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_bus_get"));
  static bool delayed = false;
  if (delayed || !from_tray_library(callback)) {
    real(type, cancellable, callback, data);
    return;
  }
  delayed = true;
  real(
      type, cancellable,
      [](GObject*, GAsyncResult* result, gpointer held) {
        auto* late = static_cast<Late*>(held);
        late->result = G_ASYNC_RESULT(g_object_ref(result));
        g_timeout_add(
            1000,
            [](gpointer pending) -> gboolean {
              auto* due = static_cast<Late*>(pending);
              due->callback(nullptr, due->result, due->data);
              g_object_unref(due->result);
              delete due;
              return G_SOURCE_REMOVE;
            },
            late);
      },
      new Late{callback, data});
}
