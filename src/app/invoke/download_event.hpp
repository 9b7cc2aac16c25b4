#pragma once
// The download handler of every web view: downloads the web view makes itself (blob and data
// addresses, refused commands) land in the download folder too.

#include "platform/app.hpp"

namespace jorv {

// Chooses the destination of a requested download (false cancels it) and announces a finished
// one in the page.
bool handle_download_event(const platform::AppHandle& app, const platform::Window& webview,
                           platform::DownloadEvent& event);

}  // namespace jorv
