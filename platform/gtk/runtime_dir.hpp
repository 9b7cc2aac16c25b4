#pragma once
// The per-user folder for the running program's files (the single-instance socket, the tray's
// icon file): $XDG_RUNTIME_DIR, or a private folder of our own when that is unset.

#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace platform::gtk {

Result<std::filesystem::path> runtime_dir(std::string_view identifier);

}  // namespace platform::gtk
