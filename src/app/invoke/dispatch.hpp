#pragma once
// The command handler: page commands that passed the permission check.

#include "platform/app.hpp"

namespace jorv {

void dispatch_command(const platform::AppHandle& app, platform::CommandCall call);

}  // namespace jorv
