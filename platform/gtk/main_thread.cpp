// Carrying work to the event-loop thread through idle sources on GLib's default context.
//
// g_main_context_invoke would run the work on the calling thread whenever no thread owns the
// context (before the loop starts, after it ends); GTK must never be touched from a worker, so
// requests from other threads always go through a source the loop dispatches.

#include "main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::gtk::main_thread {
namespace {

struct Carrier {
  std::mutex mutex;
  std::condition_variable answered;
  bool closed = false;
  std::thread::id loop_thread;
};

Carrier& carrier() {
  // Never destroyed: workers may still look at it while the process ends.
  static Carrier* instance = new Carrier;
  return *instance;
}

struct Request {
  std::function<void()> work;
  bool done = false;
};

gboolean run_request(gpointer data) {
  auto& request = **static_cast<std::shared_ptr<Request>*>(data);
  Carrier& state = carrier();
  {
    std::lock_guard lock(state.mutex);
    if (state.closed) return G_SOURCE_REMOVE;
  }
  request.work();
  {
    std::lock_guard lock(state.mutex);
    request.done = true;
  }
  state.answered.notify_all();
  return G_SOURCE_REMOVE;
}

void drop_request(gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); }

void queue(const std::shared_ptr<Request>& request) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_request, new std::shared_ptr<Request>(request),
                  drop_request);
}

}  // namespace

void adopt_current() {
  std::lock_guard lock(carrier().mutex);
  carrier().loop_thread = std::this_thread::get_id();
}

bool is_current() {
  std::lock_guard lock(carrier().mutex);
  return carrier().loop_thread == std::this_thread::get_id();
}

bool run_and_wait(std::function<void()> work) {
  Carrier& state = carrier();
  auto request = std::make_shared<Request>();
  request->work = std::move(work);
  {
    std::lock_guard lock(state.mutex);
    if (state.closed) return false;
  }
  queue(request);
  std::unique_lock lock(state.mutex);
  state.answered.wait(lock, [&] { return request->done || state.closed; });
  return request->done;
}

void post(std::function<void()> work) {
  if (is_current()) {
    work();
    return;
  }
  {
    std::lock_guard lock(carrier().mutex);
    if (carrier().closed) return;
  }
  auto request = std::make_shared<Request>();
  request->work = std::move(work);
  queue(request);
}

void close() {
  {
    std::lock_guard lock(carrier().mutex);
    carrier().closed = true;
  }
  carrier().answered.notify_all();
}

}  // namespace platform::gtk::main_thread
