#include "lib/run.hpp"

#include "app/config.hpp"
#include "platform/process.hpp"

namespace jorv {

void run() {
  auto config = read_jorv_config(embedded::jorv_config_text());
  if (!config) platform::abort_with("Failed to parse jorv config: " + config.error().message);

  // Everything after this point needs the first window record.
  if (config->windows.empty()) {
    platform::abort_with("jorv.json must define at least one window configuration");
  }

  // The application itself (plugins, hooks, windows, event loop) is built on top of this.
  platform::exit_process(0);
}

}  // namespace jorv
