#pragma once
// The program's identity and the generated application context.

#include <map>
#include <string>

#include "platform/context.hpp"

namespace jorv {

inline constexpr std::string_view kTrayEntryId = "jorv-tray";

// Built once at start, on the context thread, from constants only. Fails only when a constant is
// broken (the version text, a label pattern).
platform::Result<platform::AppContext> build_app_context(std::map<std::string, std::string> assets);

// The asset table of local content that the program compiles in.
std::map<std::string, std::string> compiled_assets();

}  // namespace jorv
