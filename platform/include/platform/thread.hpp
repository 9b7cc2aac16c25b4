#pragma once
// Threads with a name and a stack size of the caller's choice.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.hpp"

namespace platform {

class Thread {
 public:
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // joins when still joinable
  void join();

 private:
  friend Result<Thread> spawn_thread(const std::string&, std::size_t, std::function<void()>);
  struct State;
  explicit Thread(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts `work` on a new thread named `name` (cut to what the system keeps) with a stack of
// `stack_size` bytes. The error carries the system's text.
Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size,
                            std::function<void()> work);

}  // namespace platform
