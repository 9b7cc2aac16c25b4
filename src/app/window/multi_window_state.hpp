#pragma once
// The program's shared window state, kept in the application's managed state.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/config.hpp"
#include "platform/context.hpp"

namespace jorv {

struct MultiWindowState {
  platform::FrameworkConfig framework_config;
  JorvConfig jorv_config;
  // Shared by reference: the managed state holds the one instance.
  std::shared_ptr<std::atomic<std::uint32_t>> window_counter =
      std::make_shared<std::atomic<std::uint32_t>>(0);
};

}  // namespace jorv
