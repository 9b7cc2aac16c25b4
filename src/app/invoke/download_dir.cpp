// The download folder, file names, status messages and the toast.

#include "app/invoke/download_dir.hpp"

#include <cstdint>
#include <cstdlib>

#include "app/window/multi_window_state.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace jorv {
namespace {

// Returned both for a configured path that is not absolute after "~" is expanded and for one
// holding a NUL byte.
constexpr std::string_view kNotAbsolute = "Download directory must be an absolute path or ~/path";

// True for an ASCII letter followed by ":", as in "C:" or "c:temp".
bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A decimal number after the last "-" of a stem: digits only, a leading "+" allowed.
std::optional<std::uint32_t> counter_of(std::string_view digits) {
  // A lone "+" is empty after the strip and so is no counter.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value never passes 10 × UINT32_MAX + 9 and cannot
    // wrap; "4294967296" gives none, and unique_path then treats that suffix as plain text.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// symlink_status looks at a link itself, so a dangling symbolic link still makes the name taken.
bool is_taken(const std::filesystem::path& path) {
  std::error_code error;
  // A path that cannot be looked at counts as free: the create-new open settles it.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A "zh" prefix, or "CN", "TW" or "HK" anywhere in the tag, counts: "zh_SG" and "en_HK.UTF-8" both
// pick the Chinese texts.
bool is_chinese(std::string_view language) {
  return language.starts_with("zh") || language.find("CN") != std::string_view::npos ||
         language.find("TW") != std::string_view::npos ||
         language.find("HK") != std::string_view::npos;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_download_dir(
    const platform::AppHandle& app) {
  auto state = app.state<MultiWindowState>();
  if (!state) return std::unexpected("Missing app download configuration");
  const std::string& configured = state->jorv_config.download_dir;

  std::filesystem::path folder;
  // An empty setting uses the platform's download folder and skips the absolute-path check below.
  if (configured.empty()) {
    auto downloads = app.download_dir();
    if (!downloads) return std::unexpected(downloads.error().message);
    folder = *downloads;
  } else {
    if (configured == "~" || configured.starts_with("~/")) {
      auto home = app.home_dir();
      if (!home) return std::unexpected(home.error().message);
      // min keeps substr in range for a bare "~", which leaves rest empty and so the home folder
      // itself; "~/docs" gives home/docs.
      std::string_view rest =
          std::string_view(configured).substr(std::min<std::size_t>(2, configured.size()));
      // Refused so that "~//etc" or "~/C:x" cannot replace the home folder with another root.
      if (rest.starts_with('/') || has_drive_prefix(rest)) {
        return std::unexpected(
            "Download directory after ~/ must be relative to the home directory");
      }
      folder = rest.empty() ? *home : *home / rest;
    } else {
      folder = configured;
    }
    // Also applied to the expanded path, so a home folder not starting with "/" is refused; the
    // NUL test looks at the raw setting.
    if (!folder.string().starts_with('/') || configured.find('\0') != std::string::npos) {
      return std::unexpected(std::string(kNotAbsolute));
    }
  }

  if (auto created = platform::create_directories(folder); !created) {
    return std::unexpected("Cannot create download directory " + folder.string() + ": " +
                           created.error().message);
  }
  return folder;
}

std::string safe_file_name(std::string_view name) {
  // The last piece between separators that is more than white space.
  std::string_view chosen;
  std::string_view rest = name;
  // Walks pieces from the right until one is more than white space: "a/b/  " yields "b", "dir/"
  // yields "dir"; a name without separators ends after one piece.
  while (chosen.empty()) {
    std::size_t cut = rest.find_last_of("/\\");
    std::string_view piece = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    chosen = platform::trim_unicode_whitespace(piece);
    if (cut == std::string_view::npos) break;
    rest = rest.substr(0, cut);
  }
  // Only the chosen piece is tested, so "x/.." becomes "download", not "x".
  if (chosen.empty() || chosen == "." || chosen == ".." ||
      chosen.find(':') != std::string_view::npos) {
    return "download";
  }
  return std::string(chosen);
}

std::filesystem::path unique_path(const std::filesystem::path& path) {
  std::filesystem::path candidate = path;
  // Each pass renames the last candidate, so "report.pdf" steps to "report-1.pdf", then
  // "report-2.pdf", until a name is free.
  while (is_taken(candidate)) {
    std::string name = candidate.filename().string();
    std::string stem = name;
    std::optional<std::string> extension;
    // ".." keeps no stem and becomes "-1".
    if (name == "..") {
      stem.clear();
    } else if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
      stem = name.substr(0, dot);
      extension = name.substr(dot + 1);
    }
    stem = platform::utf8_lossy(stem);
    if (extension) extension = platform::utf8_lossy(*extension);

    std::string next_stem = stem + "-1";
    // A suffix after the last "-" that is no counter stays in the stem: "a-b" becomes "a-b-1",
    // while "a-+4" becomes "a-5".
    if (std::size_t dash = stem.rfind('-'); dash != std::string::npos) {
      if (auto n = counter_of(std::string_view(stem).substr(dash + 1))) {
        // No next number fits: hand back the given path and let its create-new open say no.
        if (*n == UINT32_MAX) return path;
        next_stem = stem.substr(0, dash) + "-" + std::to_string(*n + 1);
      }
    }
    std::string next_name = extension ? next_stem + "." + *extension : next_stem;
    candidate = candidate.parent_path() / next_name;
  }
  return candidate;
}

std::string download_message(DownloadMessage kind, const std::optional<std::string>& language) {
  std::optional<std::string> tested = language;
  if (!tested) {
    // Only when the page gave no language; the first variable that is set and valid UTF-8 decides.
    for (const char* variable : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
      const char* value = std::getenv(variable);
      if (value && platform::is_utf8(value)) {
        tested = value;
        break;
      }
    }
  }
  // An empty language from the page is still taken as given and yields English.
  bool chinese = tested && is_chinese(*tested);
  switch (kind) {
    case DownloadMessage::start: return chinese ? "开始下载中~" : "Start downloading~";
    case DownloadMessage::saved:
      return chinese ? "下载成功，已保存到下载目录~"
                     : "Download successful, saved to download directory~";
    case DownloadMessage::failed: return chinese ? "下载失败~" : "Download failed~";
    case DownloadMessage::cannot_save:
      return chinese ? "无法保存到下载目录~" : "Cannot save to the download directory~";
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

void show_toast(const platform::Window& window, std::string_view message) {
  // The message goes in as a JSON string and the function is looked up on window, so neither a
  // message nor a page's own top-level `jorvToast` can change what runs.
  std::string script = "window.jorvToast(";
  platform::json::write_string(script, message);
  script += ");";
  if (auto shown = window.eval(script); !shown) {
    platform::write_stderr_line("[Jorv] Failed to show toast: " + shown.error().message);
  }
}

}  // namespace jorv
