#pragma once
// The program's standard-error lines, each beginning "[Jorv] ".

#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace jorv {

inline void log_line(std::string_view text) {
  platform::write_stderr_line("[Jorv] " + std::string(text));
}

}  // namespace jorv
