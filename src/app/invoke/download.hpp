#pragma once
// The download command: fetches a file in the page's name and stores it in the download folder.

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/invoke/params.hpp"
#include "platform/app.hpp"
#include "platform/http.hpp"

namespace jorv {

using DownloadAnswer = std::expected<void, std::string>;

// Runs the download on the async runtime, starting on the calling worker and waiting for nothing
// there: every wait (a response, a chunk, a file operation) frees the worker until it is over.
// `done` receives exactly one answer, on a worker, whatever fails on the way (an exception
// included: it becomes a failure answer and a standard-error line).
void download_file(const platform::Window& window, const platform::AppHandle& app,
                   DownloadFileParams params, std::function<void(DownloadAnswer)> done) noexcept;

// A failure that no step reports (out of memory, say) ends the download all the same: the text
// the page is answered with, also written to standard error.
std::string download_stopped(const std::exception_ptr& error);

// The one client all downloads share, built on first use; a build error stays for good.
std::expected<std::shared_ptr<platform::http::Client>, std::string> shared_download_client();
std::expected<std::shared_ptr<platform::http::Client>, std::string> build_download_client();

// The page's own address as referrer, only when it has the origin of the page the web view shows.
std::optional<std::string> same_origin_referer(const std::optional<std::string>& page_url,
                                               const std::optional<platform::Url>& page);

// The web view's cookies for `url` as one Cookie header value.
std::optional<std::string> cookie_header(const platform::Window& window, const platform::Url& url);
std::string format_cookie_pair(const platform::Cookie& cookie);

// The headers of one request: Cookie, User-Agent and a Referer narrowed to what `url` may see.
platform::http::HeaderMap download_request_headers(const std::optional<std::string>& cookie,
                                                   const std::optional<std::string>& user_agent,
                                                   const std::optional<std::string>& referrer,
                                                   const platform::Url& url);

}  // namespace jorv
