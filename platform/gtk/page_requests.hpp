#pragma once
// Which of a page's requests for a window or a download the program lets through. WebKit hands
// such a request over with no word of the frame that made it, and a frame of another site (an
// advertisement, a widget) is not the user: what it asks for without the user's click is refused.
//
// A request is let through when WebKit says the user's gesture is behind it, when the program's
// web-process part reported that a script of the top page's origin was making the call that asked
// for it, or, for a download, when its address is of the top page's origin (a blob address names
// the origin that made it). Anything else may be a frame's and is refused.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk {

class PageRequests {
 public:
  // Listens to the reports of `view`'s web-process part while the caller keeps the result.
  static std::shared_ptr<PageRequests> attach(WebKitWebView* view);

  // A navigation, or a new window's navigation, WebKit asks about: the user's or the top page's
  // own when it carries a gesture or comes during a call of the top page's scripts.
  void on_navigation(WebKitNavigationAction* action);
  // An address the program itself knows to be the top page's: a main-frame response, the page's
  // download fallback.
  void vouch(std::string address);
  // The web-process part's report: a call of the top page's scripts begins or ends.
  void on_top_call(bool begins);
  // A new document in the top frame: the calls of the old one are over.
  void on_new_document();

  // Why the window asked for by `action` is refused, or none when it may go on to the program.
  std::optional<std::string> refuse_window(WebKitNavigationAction* action,
                                           const std::string& address);
  // Why a download of `address` in a page at `top_address` is refused, or none.
  std::optional<std::string> refuse_download(const std::string& address,
                                             const std::string& top_address);

 private:
  bool take(const std::string& address);

  struct Vouched {
    std::string address;
    std::chrono::steady_clock::time_point at;
  };
  std::deque<Vouched> vouched_;
  int top_calls_ = 0;
};

// The address `action` asks for, or none.
const char* requested_address(WebKitNavigationAction* action);

// `address` for a line on standard error: a data address may be the whole file.
std::string shown_address(std::string_view address);

}  // namespace platform::gtk
