#pragma once
// Holders for GObject references and typed contexts for signal handlers.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::gtk {

// Drops a reference on the event-loop thread: the last unref of a widget or web view runs its
// finalizer, which must not happen on a worker that held a window handle last.
void release_on_main(void* object, void (*unref)(void*));

template <class T, auto Unref>
struct MainThreadRelease {
  void operator()(T* object) const {
    if (object) release_on_main(object, [](void* held) { Unref(static_cast<T*>(held)); });
  }
};

template <class T>
using Ref = std::unique_ptr<T, MainThreadRelease<T, g_object_unref>>;

// Takes over a reference the caller owns (a constructor's or a "transfer full" result).
template <class T>
Ref<T> adopt(T* object) {
  return Ref<T>(object);
}

// Holds a reference of its own; sinks a floating one (fresh widgets).
template <class T>
Ref<T> retain(T* object) {
  g_object_ref_sink(object);
  return Ref<T>(object);
}

// Connects `handler` with a context of its own type: the signal owns a copy and deletes it when
// the handler goes. The handler's last parameter is `Context*`.
template <class Context, class Handler>
gulong connect(gpointer instance, const char* signal, Handler handler, Context context,
               GConnectFlags flags = GConnectFlags(0)) {
  static_assert(std::is_pointer_v<Handler>, "a plain function as the handler");
  return g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(handler), new Context(std::move(context)),
      [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, flags);
}

}  // namespace platform::gtk
