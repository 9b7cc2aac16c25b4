// Web-view downloads: the folder and a safe, unique name on request, a status message at the end.

#include "app/invoke/download_event.hpp"

#include "app/invoke/download_dir.hpp"
#include "app/window/builder.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace jorv {
namespace {

// The last segment of the address's path as it stands in the address; none for an address
// without a path of segments (blob, data).
std::string last_path_segment(const std::string& address) {
  auto url = platform::Url::parse(address);
  if (!url || url->has_opaque_path()) return {};
  std::string_view path = url->pathname();
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool on_requested(const platform::AppHandle& app, const platform::Window& webview,
                  platform::DownloadEvent& event) {
  auto folder = resolve_download_dir(app);
  if (!folder) {
    platform::write_stderr_line("[Jorv] Failed to resolve download dir: " + folder.error());
    if (auto window = app.get_window(webview.label())) {
      show_toast(*window, download_message(DownloadMessage::cannot_save, std::nullopt));
    }
    return false;
  }
  std::string name = platform::utf8_lossy(event.destination.filename().native());
  if (name.empty()) name = last_path_segment(event.url);
  if (name.empty()) name = "download";
  std::filesystem::path path = *folder / safe_file_name(name);
  if (!platform::is_utf8(path.native())) {
    platform::write_stderr_line("[Jorv] Download destination is not valid UTF-8");
    return false;
  }
  event.destination = unique_path(path);
  return true;
}

void on_finished(const platform::AppHandle& app, const platform::Window& webview,
                 const platform::DownloadEvent& event) {
  auto window = app.get_window(webview.label());
  if (!window) window = app.get_window(kMainWindowLabel);
  if (!window) return;
  auto kind = event.success ? DownloadMessage::saved : DownloadMessage::failed;
  show_toast(*window, download_message(kind, std::nullopt));
}

}  // namespace

bool handle_download_event(const platform::AppHandle& app, const platform::Window& webview,
                           platform::DownloadEvent& event) {
  if (event.kind == platform::DownloadEventKind::requested)
    return on_requested(app, webview, event);
  on_finished(app, webview, event);
  return true;
}

}  // namespace jorv
