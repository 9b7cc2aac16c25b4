// The web view's cookies for an address, for requests the program makes in the page's name.

#include <libsoup/soup.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "main_thread.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

// Shared by the thread that waits and the callback on the event loop. It is held through a
// shared_ptr, so a callback that answers after the waiter gave up still writes into live memory.
// The answer stays empty until given.
struct CookieWait {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<std::vector<Cookie>>> answer;

  // Stores the answer under the lock before notifying, so a waiter that wakes always finds it set.
  void give(Result<std::vector<Cookie>> value) {
    std::lock_guard lock(mutex);
    answer.emplace(std::move(value));
    ready.notify_all();
  }
};

// Heap-allocated and passed as the callback's user data. The callback takes it back and frees it.
struct CookieCall {
  std::shared_ptr<CookieWait> wait;
};

void cookies_arrived(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership here frees the call on every return path, the error path included.
  std::unique_ptr<CookieCall> call(static_cast<CookieCall*>(data));
  GError* error = nullptr;
  GList* list =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
  if (error) {
    // The message is copied before the error is freed.
    std::string text = error->message;
    g_error_free(error);
    call->wait->give(fail(ErrorKind::other, "the web view's cookies cannot be read: " + text));
    return;
  }
  std::vector<Cookie> cookies;
  for (GList* item = list; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    cookies.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
  }
  // The list and each cookie in it belong to the caller. Names and values were already copied into
  // the vector, so both are freed here.
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  call->wait->give(std::move(cookies));
}

// The cookie store answers on the event loop; a loop that has stopped never will.
constexpr auto kCookieWait = std::chrono::seconds(30);

}  // namespace

// The cookie store answers through the event loop, so waiting on that loop's own thread would
// block the answer it waits for. Any other thread starts the read and then waits at most
// kCookieWait.
Result<std::vector<Cookie>> GtkWindowBackend::cookies(const Url& url) {
  if (main_thread::is_current()) {
    return fail(ErrorKind::other, "cookies cannot be awaited on the event-loop thread");
  }
  auto wait = std::make_shared<CookieWait>();
  std::string address(url.href());
  Result<void> started = while_open([&] {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_.get());
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    webkit_cookie_manager_get_cookies(manager, address.c_str(), nullptr, cookies_arrived,
                                      new CookieCall{wait});
  });
  if (!started) return std::unexpected(started.error());
  std::unique_lock lock(wait->mutex);
  // The predicate covers both a spurious wakeup and an answer that was given before the wait
  // began. On timeout, a late answer lands in the still-shared wait and is dropped.
  if (!wait->ready.wait_for(lock, kCookieWait, [&] { return wait->answer.has_value(); })) {
    return fail(ErrorKind::other, "the web view did not give its cookies");
  }
  return std::move(*wait->answer);
}

}  // namespace platform::gtk
