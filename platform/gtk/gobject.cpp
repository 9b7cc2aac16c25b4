#include "gobject.hpp"

#include "main_thread.hpp"

namespace platform::gtk {
namespace {

struct PendingRelease {
  void* object;
  void (*unref)(void*);
};

}  // namespace

void release_on_main(void* object, void (*unref)(void*)) {
  if (main_thread::is_current()) {
    unref(object);
    return;
  }
  // Adding a source is safe from any thread; after the loop has ended the reference is simply
  // kept until the process goes.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingRelease*>(data);
        pending->unref(pending->object);
        delete pending;
        return G_SOURCE_REMOVE;
      },
      new PendingRelease{object, unref});
}

}  // namespace platform::gtk
