#pragma once
// Downloads the web views start on their own, handed to the window's download handler.

#include <webkit2/webkit2.h>

#include <memory>

namespace platform::gtk {

class GtkAppBackend;

// Follows one download from its start to its end.
void watch_download(const std::shared_ptr<GtkAppBackend>& app, WebKitDownload* download);

}  // namespace platform::gtk
