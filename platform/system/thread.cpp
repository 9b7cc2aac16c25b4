// Named threads with a chosen stack size, on POSIX threads.

#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace platform {

// Lives on the heap behind a unique_ptr, so the pointer handed to the new thread stays valid when
// the Thread object is moved.
struct Thread::State {
  pthread_t id{};
  bool joinable = false;
  std::function<void()> work;
};

Thread::Thread(std::unique_ptr<State> state) : state_(std::move(state)) {}
Thread::Thread(Thread&&) noexcept = default;
// The thread this object already holds is joined before it takes over the other's state, so no
// running thread is dropped without a join.
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    state_ = std::move(other.state_);
  }
  return *this;
}
Thread::~Thread() { join(); }

void Thread::join() {
  if (state_ && state_->joinable) {
    pthread_join(state_->id, nullptr);
    state_->joinable = false;
  }
}

Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size,
                            std::function<void()> work) {
  auto state = std::make_unique<Thread::State>();
  state->work = std::move(work);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) {
    error = pthread_create(
        &state->id, &attributes,
        [](void* argument) -> void* {
          static_cast<Thread::State*>(argument)->work();
          return nullptr;
        },
        state.get());
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(ErrorKind::other, std::strerror(error));
  // joinable is set only after creation succeeded. On failure the state is freed and no join is
  // attempted.
  state->joinable = true;
  // Linux keeps 15 bytes of a thread name.
  pthread_setname_np(state->id, name.substr(0, 15).c_str());
  return Thread(std::move(state));
}

}  // namespace platform
