// Two Asio pools. Tasks are plain functions: one that waits, waits on its worker.

#include "async_runtime.hpp"

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace platform::gtk {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

struct AsyncRuntime::Shared {
  asio::io_context tasks;
  asio::io_context blocking;
  std::optional<WorkGuard> tasks_guard{tasks.get_executor()};
  std::optional<WorkGuard> blocking_guard{blocking.get_executor()};
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::size_t running_threads = 0;
  std::vector<std::thread> threads;
};

namespace {

// A task that throws must not take its worker, and with it the runtime, down.
void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    write_stderr_line(std::string("[Jorv] A background task failed: ") + error.what());
  } catch (...) {
    write_stderr_line("[Jorv] A background task failed");
  }
}

}  // namespace

AsyncRuntime::AsyncRuntime(std::size_t task_threads, std::size_t blocking_threads)
    : shared_(std::make_shared<Shared>()) {
  auto start = [this](asio::io_context& context, std::size_t count, const char* name) {
    for (std::size_t i = 0; i < count; ++i) {
      // The threads hold the shared state, so threads left running at the end keep it alive.
      shared_->threads.emplace_back([shared = shared_, &context] {
        context.run();
        std::lock_guard lock(shared->mutex);
        --shared->running_threads;
        shared->changed.notify_all();
      });
      pthread_setname_np(shared_->threads.back().native_handle(), name);
      ++shared_->running_threads;
    }
  };
  std::lock_guard lock(shared_->mutex);
  start(shared_->tasks, task_threads, "jorv-task");
  start(shared_->blocking, blocking_threads, "jorv-blocking");
}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::spawn(std::function<void()> task) {
  asio::post(shared_->tasks, [task = std::move(task)] { run_guarded(task); });
}

void AsyncRuntime::spawn_blocking(std::function<void()> work) {
  asio::post(shared_->blocking, [work = std::move(work)] { run_guarded(work); });
}

void AsyncRuntime::sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, duration, [&] { return shared_->stopping; });
}

void AsyncRuntime::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->stopping = true;
    threads = std::move(shared_->threads);
  }
  shared_->changed.notify_all();
  shared_->tasks.stop();
  shared_->blocking.stop();
  bool all_ended;
  {
    std::unique_lock lock(shared_->mutex);
    // The calling worker, if it is one, is still running: it does not wait for itself.
    std::size_t own = 0;
    for (const std::thread& thread : threads) own += thread.get_id() == std::this_thread::get_id();
    all_ended = shared_->changed.wait_for(lock, std::chrono::seconds(1),
                                          [&] { return shared_->running_threads == own; });
  }
  for (std::thread& thread : threads) {
    // A task that drops the last handle of the application stops the runtime from a worker.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (all_ended) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  if (!all_ended) write_stderr_line("[Jorv] Background work was still running at exit");
}

}  // namespace platform::gtk
