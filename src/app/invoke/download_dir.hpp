#pragma once
// What both download paths share: the download folder, safe and unique file names, the status
// messages and how they reach the page.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace jorv {

enum class DownloadMessage {
  start = 0,
  saved = 1,
  failed = 2,
  cannot_save = 3,
};

// The configured `download_dir` (or the user's Downloads folder), created when missing.
std::expected<std::filesystem::path, std::string> resolve_download_dir(
    const platform::AppHandle& app);

// A plain, non-empty file name that cannot leave the folder: no "/", "\" or ":", not "." or "..".
std::string safe_file_name(std::string_view name);

// `path` when nothing is there, else the first free name counting up with "-N" before the
// extension. Reserves nothing.
std::filesystem::path unique_path(const std::filesystem::path& path);

// The status text in Chinese or English: by `language` when given, else by the environment.
std::string download_message(DownloadMessage kind, const std::optional<std::string>& language);

// Shows `message` through the page's toast; failures are only logged.
void show_toast(const platform::Window& window, std::string_view message);

}  // namespace jorv
