// Additional windows: a later change brings their building (labels, threads, page requests).

#include "app/window/new_window.hpp"

#include "platform/process.hpp"

namespace jorv {

void open_new_window(const platform::AppHandle& /*app*/) {
  platform::write_stderr_line("[Jorv] Additional windows are not available in this build.");
}

}  // namespace jorv
