#pragma once
// The command handler: page commands that passed the permission check.

#include "platform/app.hpp"

namespace jorv {

// Runs one of the program's commands, inline or as a task, and answers it once. Returns false,
// leaving the call unanswered, for a name that is not one of them.
bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call);

}  // namespace jorv
