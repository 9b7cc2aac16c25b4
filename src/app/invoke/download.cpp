// The download command. Every wait of a download (a response head, a chunk, a file operation)
// suspends it and frees its worker, so downloads never hold up the event loop, each other or the
// other tasks of the async runtime, however slow their servers are.

#include "app/invoke/download.hpp"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

#include "app/invoke/download_dir.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace jorv {
namespace {

using platform::AppHandle;
using platform::Url;
namespace http = platform::http;

// The page hears one answer per call, whichever way its download ends: the first one given.
class OneAnswer {
 public:
  explicit OneAnswer(std::function<void(DownloadAnswer)> done) : done_(std::move(done)) {}
  void operator()(DownloadAnswer answer) {
    if (given_.exchange(true)) return;
    done_(std::move(answer));
  }

 private:
  std::atomic<bool> given_{false};
  std::function<void(DownloadAnswer)> done_;
};
using Answering = std::shared_ptr<OneAnswer>;

void answer_unexpected(OneAnswer& answer, const std::exception_ptr& error) noexcept {
  try {
    answer(std::unexpected(download_stopped(error)));
  } catch (...) {
    // Nothing is left to tell the page with.
  }
}

// A coroutine that runs on its own once started; its answer goes out through the one answer it
// is given.
struct Detached {
  struct promise_type {
    template <class... Args>
    explicit promise_type(const Args&... args) : answer(last_of(args...)) {}
    Detached get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() noexcept { answer_unexpected(*answer, std::current_exception()); }

    template <class First, class... Rest>
    static const Answering& last_of(const First& first, const Rest&... rest) {
      if constexpr (sizeof...(rest) == 0) {
        return first;
      } else {
        return last_of(rest...);
      }
    }
    Answering answer;
  };
};

// Awaits an operation that reports through a callback (on whatever thread it likes) and goes on
// with its value on a worker of the async runtime. Awaited as a named local: g++ 12 destroys
// captures of a lambda made inside a co_await expression twice.
template <class T>
class Reported {
 public:
  using Start = std::function<void(std::function<void(T)>)>;
  Reported(AppHandle app, Start start) : app_(std::move(app)), start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The report may resume the download before `start` returns: touch nothing of this
    // awaiter after it.
    Start start = std::move(start_);
    start([this, handle, app = app_](T value) {
      result_.emplace(std::move(value));
      app.spawn([handle] { handle.resume(); });
    });
  }
  T await_resume() { return std::move(*result_); }

 private:
  AppHandle app_;
  Start start_;
  std::optional<T> result_;
};

// File work, on the runtime's blocking threads.
template <class Work>
auto blocking(const AppHandle& app, Work work) {
  using Answer = decltype(work());
  return Reported<Answer>(app, [app, work = std::move(work)](std::function<void(Answer)> report) {
    app.spawn_blocking([work, report = std::move(report)] {
      std::optional<Answer> answer;
      try {
        answer.emplace(work());
      } catch (...) {
        answer.emplace(platform::fail(platform::ErrorKind::other, "background task failed"));
      }
      report(std::move(*answer));
    });
  });
}

bool is_http(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

bool is_printable_ascii(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string status_text(int status) {
  auto phrase = http::reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

constexpr std::uint32_t kMaxRedirects = 10;
constexpr int kMaxCreateAttempts = 100;

// `done` comes last: the coroutine's promise answers through it when a step throws.
Detached run_download(platform::Window window, AppHandle app, DownloadFileParams params,
                      Answering done) {
  auto toast = [&](DownloadMessage kind) {
    show_toast(window, download_message(kind, params.language));
  };
  auto fail_with = [&](std::string text) { (*done)(std::unexpected(std::move(text))); };

  toast(DownloadMessage::start);
  auto folder = resolve_download_dir(app);
  if (!folder) {
    toast(DownloadMessage::cannot_save);
    co_return fail_with(folder.error());
  }
  std::filesystem::path output = *folder / safe_file_name(params.filename);
  if (!platform::is_utf8(output.native())) co_return fail_with("Invalid output path");
  auto url = Url::parse(params.url);
  if (!url) co_return fail_with("Invalid URL: " + url.error().message);

  std::optional<Url> page;
  if (auto address = window.url()) page = std::move(*address);
  std::optional<std::string> referrer = same_origin_referer(params.page_url, page);

  auto client = shared_download_client();
  if (!client) {
    toast(DownloadMessage::failed);
    co_return fail_with(client.error());
  }

  // The request loop: redirects are followed here, so that every hop gets its own cookies and a
  // referrer that only narrows.
  Url current = *url;
  std::uint32_t redirects = 0;
  http::Response response;
  while (true) {
    if (!is_http(current)) {
      toast(DownloadMessage::failed);
      co_return fail_with("Downloads require an HTTP(S) URL");
    }
    http::HeaderMap headers = download_request_headers(cookie_header(window, current),
                                                       params.user_agent, referrer, current);
    auto sent_referrer = http::find_header(headers, "Referer");
    referrer = sent_referrer && is_printable_ascii(*sent_referrer)
                   ? std::optional<std::string>(*sent_referrer)
                   : std::nullopt;

    Reported<platform::Result<http::Response>> sending(
        app, [client = *client, current, headers = std::move(headers)](auto report) mutable {
          client->get(current, std::move(headers), std::move(report));
        });
    auto head = co_await sending;
    if (!head) {
      toast(DownloadMessage::failed);
      co_return fail_with(head.error().message);
    }
    auto location = http::find_header(head->headers, "Location");
    if (!is_redirect(head->status) || !location) {
      response = std::move(*head);
      break;
    }
    if (redirects == kMaxRedirects) {
      toast(DownloadMessage::failed);
      co_return fail_with("Download exceeded 10 redirects");
    }
    if (!is_printable_ascii(*location)) {
      toast(DownloadMessage::failed);
      co_return fail_with("Invalid download redirect: failed to convert header to a str");
    }
    auto next = Url::parse(*location, &current);
    if (!next) {
      toast(DownloadMessage::failed);
      co_return fail_with("Invalid download redirect: " + next.error().message);
    }
    current = std::move(*next);
    ++redirects;
  }

  if (response.status < 200 || response.status > 299) {
    toast(DownloadMessage::failed);
    co_return fail_with("Download failed with HTTP status " + status_text(response.status));
  }

  // The file comes into being only now that the answer is known to be good. Another download
  // may take a name between unique_path and the open; create-new tells, and the next name is
  // tried.
  std::filesystem::path candidate = unique_path(output);
  std::optional<platform::NewFile> file;
  std::optional<platform::Error> create_error;
  for (int attempts = 0; !file && !create_error;) {
    if (attempts == kMaxCreateAttempts) {
      create_error =
          platform::Error{platform::ErrorKind::already_exists, "no free download filename"};
      break;
    }
    ++attempts;
    auto opening = blocking(app, [candidate] { return platform::NewFile::create(candidate); });
    auto opened = co_await opening;
    if (opened) {
      file.emplace(std::move(*opened));
    } else if (opened.error().kind == platform::ErrorKind::already_exists) {
      candidate = unique_path(candidate);
    } else {
      create_error = opened.error();
    }
  }
  if (create_error) {
    toast(DownloadMessage::cannot_save);
    co_return fail_with("Failed to create file: " + create_error->message);
  }
  // A step that throws from here on must not leave the partial file behind either; the ordinary
  // ends below keep or remove it themselves.
  struct PartialFile {
    std::filesystem::path path;
    bool settled = false;
    ~PartialFile() {
      std::error_code ignored;
      if (!settled) std::filesystem::remove(path, ignored);
    }
  } partial{candidate};

  // One chunk in flight: the next is asked for only once the last one is written.
  std::optional<std::string> failure;
  bool storage_failure = false;
  while (true) {
    Reported<platform::Result<std::optional<std::string>>> receiving(
        app, [body = response.body.get()](auto report) { body->next_chunk(std::move(report)); });
    auto chunk = co_await receiving;
    if (!chunk) {
      failure = "Failed to get chunk: " + chunk.error().message;
      break;
    }
    if (!*chunk) {
      auto finishing = blocking(app, [&file] { return file->finish(); });
      auto finished = co_await finishing;
      if (!finished) {
        failure = "Failed to finish writing file: " + finished.error().message;
        storage_failure = true;
      }
      break;
    }
    std::string data = std::move(**chunk);
    auto writing = blocking(app, [&file, &data] { return file->write_all(data); });
    auto written = co_await writing;
    if (!written) {
      failure = "Failed to write chunk: " + written.error().message;
      storage_failure = true;
      break;
    }
  }
  response.body.reset();

  if (!failure) {
    toast(DownloadMessage::saved);
    partial.settled = true;
    co_return (*done)({});
  }
  // Only this download's own file goes: it was created new above.
  partial.settled = true;
  file.reset();
  auto removing = blocking(app, [candidate] { return platform::remove_file(candidate); });
  auto removed = co_await removing;
  if (!removed) {
    platform::write_stderr_line("[Jorv] Failed to remove partial download " +
                                platform::utf8_lossy(candidate.native()) + ": " +
                                removed.error().message);
  }
  if (storage_failure) toast(DownloadMessage::cannot_save);
  fail_with(std::move(*failure));
}

}  // namespace

void download_file(const platform::Window& window, const platform::AppHandle& app,
                   DownloadFileParams params, std::function<void(DownloadAnswer)> done) noexcept {
  Answering answer;
  try {
    answer = std::make_shared<OneAnswer>(std::move(done));
  } catch (...) {
    return;  // no memory even to hold the answer: nothing can reach the page
  }
  try {
    run_download(window, app, std::move(params), answer);
  } catch (...) {
    // The coroutine could not even start (its frame is allocated here).
    answer_unexpected(*answer, std::current_exception());
  }
}

std::string download_stopped(const std::exception_ptr& error) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string text = "Download stopped on an unexpected error: " + what;
  platform::write_stderr_line("[Jorv] " + text);
  return text;
}

std::expected<std::shared_ptr<http::Client>, std::string> build_download_client() {
  auto client = http::build_client({.follow_redirects = false, .automatic_referer = false});
  if (!client)
    return std::unexpected("Failed to build download HTTP client: " + client.error().message);
  return *client;
}

std::expected<std::shared_ptr<http::Client>, std::string> shared_download_client() {
  // Built once (a second caller waits for the first), kept to the end of the process: the
  // client's thread and its connections serve every later download.
  static const auto* const DOWNLOAD_CLIENT =
      new std::expected<std::shared_ptr<http::Client>, std::string>(build_download_client());
  return *DOWNLOAD_CLIENT;
}

std::optional<std::string> same_origin_referer(const std::optional<std::string>& page_url,
                                               const std::optional<Url>& page) {
  if (!page_url || !page) return std::nullopt;
  auto parsed = Url::parse(*page_url);
  if (!parsed) return std::nullopt;
  if (!is_http(*page) || parsed->origin() != page->origin()) return std::nullopt;
  return std::string(parsed->href());
}

std::string format_cookie_pair(const platform::Cookie& cookie) {
  return cookie.name + "=" + cookie.value;
}

std::optional<std::string> cookie_header(const platform::Window& window, const Url& url) {
  auto cookies = window.cookies(url);
  if (!cookies || cookies->empty()) return std::nullopt;
  std::string value;
  for (const platform::Cookie& cookie : *cookies) {
    if (!value.empty()) value += "; ";
    value += format_cookie_pair(cookie);
  }
  if (!http::is_valid_header_value(value)) return std::nullopt;
  return value;
}

http::HeaderMap download_request_headers(const std::optional<std::string>& cookie,
                                         const std::optional<std::string>& user_agent,
                                         const std::optional<std::string>& referrer,
                                         const Url& url) {
  http::HeaderMap headers;
  if (cookie) headers.push_back({"Cookie", *cookie});
  if (user_agent && http::is_valid_header_value(*user_agent)) {
    headers.push_back({"User-Agent", *user_agent});
  }
  if (!referrer) return headers;
  auto parsed = Url::parse(*referrer);
  if (!parsed || !is_http(*parsed) || !is_http(url)) return headers;
  parsed->clear_credentials();
  parsed->clear_fragment();
  std::string value;
  if (parsed->origin() == url.origin()) {
    value = parsed->href();
  } else if (parsed->scheme() == "https" && url.scheme() == "http") {
    return headers;  // no referrer on the way down to plain HTTP
  } else {
    value = parsed->origin().serialize() + "/";
  }
  if (http::is_valid_header_value(value)) headers.push_back({"Referer", std::move(value)});
  return headers;
}

}  // namespace jorv
