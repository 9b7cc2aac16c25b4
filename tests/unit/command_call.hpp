#pragma once
// Calls a page command through the dispatcher as the page bridge would, and keeps its answer.

#include <optional>
#include <string>

#include "app/invoke/dispatch.hpp"
#include "platform/app.hpp"

namespace jorv::testing {

// The JSON text of the answer, or "error: " and the text the page receives; none when the
// dispatcher did not take the command or has not answered yet.
inline std::optional<std::string> call_command(const platform::AppHandle& app,
                                               const std::string& command,
                                               const std::string& args_json,
                                               const std::string& window_label = "jorv") {
  auto answer = std::make_shared<std::optional<std::string>>();
  platform::CommandCall call{command, args_json, window_label,
                             [answer](platform::Result<std::string> reply) {
                               *answer = reply ? *reply : "error: " + reply.error().message;
                             }};
  if (!dispatch_command(app, call)) return std::nullopt;
  return *answer;
}

}  // namespace jorv::testing
