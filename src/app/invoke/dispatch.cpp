// The page bridge's program commands.

#include "app/invoke/dispatch.hpp"

namespace jorv {

void dispatch_command(const platform::AppHandle& /*app*/, platform::CommandCall call) {
  // No command is granted to any page yet, so none reaches here; answer one that does plainly.
  call.reply(platform::fail(platform::ErrorKind::invalid_input,
                            "Unknown command " + call.command));
}

}  // namespace jorv
