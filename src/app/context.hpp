#pragma once
// The program's identity and the generated application context.

#include <array>
#include <map>
#include <string>

#include "platform/context.hpp"

namespace jorv {

inline constexpr std::string_view kTrayEntryId = "jorv-tray";

// The program's page commands, in the order the dispatcher matches them.
inline constexpr std::array<std::string_view, 10> kCommandNames = {
    "download_file",        "send_notification", "close_notification", "increment_dock_badge",
    "set_dock_badge",       "set_dock_badge_label", "clear_dock_badge", "update_theme_mode",
    "set_zoom",             "webview_navigate"};

// The program's own permission manifest: an allow and a deny permission per command.
platform::acl::Manifest app_acl_manifest();

// Built once at start, on the context thread, from constants and the identity document the
// program read. Fails only when one of them is broken (the version text, a label pattern).
platform::Result<platform::AppContext> build_app_context(std::map<std::string, std::string> assets,
                                                         platform::FrameworkConfig identity);

// The asset table of local content that the program compiles in.
std::map<std::string, std::string> compiled_assets();

}  // namespace jorv
