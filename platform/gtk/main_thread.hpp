#pragma once
// The one way work reaches the event-loop thread. GTK and WebKit objects are touched only there;
// callers on other threads hand their work over and, where there is an answer, wait for it.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/error.hpp"

namespace platform::gtk::main_thread {

// The calling thread becomes the event-loop thread (the one that initialised GTK).
void adopt_current();
bool is_current();

// Queues `work` for the event loop and waits until it has run. False, without running it, when
// the loop has ended (or ends while waiting): nobody would ever run it.
bool run_and_wait(std::function<void()> work);

// Runs `work` on the event loop without waiting; inline when already there. Dropped once the
// loop has ended.
void post(std::function<void()> work);

// After the loop: waiting callers are released and later requests fail at once.
void close();

// Runs `work` (returning a Result) on the event-loop thread and gives back its answer. On that
// thread it runs inline, so a hook that calls a window operation cannot deadlock.
template <class Work>
auto call(Work&& work) -> std::invoke_result_t<Work&> {
  using Answer = std::invoke_result_t<Work&>;
  if (is_current()) return work();
  std::optional<Answer> answer;
  if (!run_and_wait([&] { answer.emplace(work()); })) {
    return fail(ErrorKind::other, "the event loop has ended");
  }
  return std::move(*answer);
}

}  // namespace platform::gtk::main_thread
