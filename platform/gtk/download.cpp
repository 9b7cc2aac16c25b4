// Web-view downloads: the handler decides and names the destination, the runtime keeps WebKit
// from ever writing over a file that is not the download's own.
//
// WebKit fails a download whose destination exists and deletes that file on the way. So the
// destination is reserved first (created new, never opened if it exists), WebKit is allowed to
// overwrite that reservation only, and the reservation goes again if the download fails.

#include "download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "app_backend.hpp"
#include "page_requests.hpp"
#include "platform/process.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

struct DownloadState {
  std::shared_ptr<GtkAppBackend> app;
  std::shared_ptr<GtkWindowBackend> window;  // the view's window; may close during the transfer
  std::string url;
  std::filesystem::path destination;
  bool reserved = false;
  bool refused = false;  // the handler said no: nothing to report at the end
  bool failed = false;
};

struct DownloadLink {
  std::shared_ptr<DownloadState> state;
};

bool call_handler(DownloadState& state, DownloadEvent& event) {
  if (!state.window || !state.window->settings().download_handler) return true;
  return state.window->settings().download_handler(Window(state.window), event);
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, DownloadLink* link) {
  DownloadState& state = *link->state;
  auto cancel = [&](const std::string& why) {
    if (!why.empty()) write_stderr_line("[Jorv] Download cancelled: " + why);
    webkit_download_cancel(download);
    return TRUE;
  };

  if (state.window && !state.window->closed()) {
    const char* top = webkit_web_view_get_uri(state.window->web_view());
    if (auto why = state.window->requests().refuse_download(state.url, top ? top : "")) {
      // Nothing reaches the handler: the page shows no message for what it never asked.
      state.refused = true;
      write_stderr_line("[Jorv] Refused a download of " + shown_address(state.url) + ": " + *why);
      return cancel("");
    }
  }
  std::filesystem::path name = std::filesystem::path(suggested ? suggested : "").filename();
  auto folder = state.app->download_dir();
  DownloadEvent event{DownloadEventKind::requested, state.url, folder ? *folder / name : name,
                      false};
  if (!call_handler(state, event)) {
    state.refused = true;
    return cancel("");
  }
  const std::filesystem::path& destination = event.destination;
  state.destination = destination;
  if (!destination.is_absolute() || !destination.has_filename()) {
    return cancel("the destination \"" + destination.string() + "\" is not an absolute file path");
  }
  int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    return cancel("cannot create " + destination.string() + ": " + std::strerror(errno));
  }
  ::close(fd);
  state.reserved = true;
  g_autofree char* uri = g_filename_to_uri(destination.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void download_failed(WebKitDownload*, GError*, DownloadLink* link) {
  DownloadState& state = *link->state;
  state.failed = true;
  if (state.reserved) {
    // Our reservation, or what WebKit left of the transfer in it.
    std::error_code ignored;
    std::filesystem::remove(state.destination, ignored);
  }
}

void download_finished(WebKitDownload*, DownloadLink* link) {
  DownloadState& state = *link->state;
  if (state.refused) return;
  DownloadEvent event{DownloadEventKind::finished, state.url, state.destination, !state.failed};
  call_handler(state, event);
}

}  // namespace

void watch_download(const std::shared_ptr<GtkAppBackend>& app, WebKitDownload* download) {
  auto state = std::make_shared<DownloadState>();
  state->app = app;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    state->window = app->find_window(view);
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  state->url = uri ? uri : "";
  connect(download, "decide-destination", decide_destination, DownloadLink{state});
  connect(download, "failed", download_failed, DownloadLink{state});
  connect(download, "finished", download_finished, DownloadLink{state});
}

}  // namespace platform::gtk
