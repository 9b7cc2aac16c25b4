#pragma once
// The async runtime: tasks on one pool of worker threads, blocking work on another, so a pile of
// file work never holds up the tasks (and the other way round).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform::gtk {

class AsyncRuntime {
 public:
  AsyncRuntime(std::size_t task_threads, std::size_t blocking_threads);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> work);
  // Blocks the calling thread; cut short when the runtime stops, so no sleeper holds up the end.
  void sleep(std::chrono::milliseconds duration);

  // Drops queued work, wakes sleepers and waits a moment for running work. Work still running
  // after that (a transfer that does not end) is left to the end of the process.
  void stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::gtk
