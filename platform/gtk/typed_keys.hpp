#pragma once
// The keys a window's page has still to see. WebKit holds a key event in this process until the
// page has handled the one before, while a close request goes to the page at once: a close that
// did not wait would overtake what the user typed last, and the page would neither ask nor save.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::gtk {

class TypedKeys : public std::enable_shared_from_this<TypedKeys> {
 public:
  // Counts the key releases the view is given and the ones its pages report having seen (a script
  // in every frame, in a script world of the program's own that the page's scripts cannot reach).
  // The view has joined its page group, whose reports come to one handler.
  static std::shared_ptr<TypedKeys> attach(WebKitUserContentManager* content, WebKitWebView* view);
  explicit TypedKeys(WebKitWebView* view) : view_(view) {}
  ~TypedKeys();

  // Runs `then` once the page has seen every key the view was given so far: at once when it has,
  // else when its last report comes. A page slow to take its keys is waited for as long as it is
  // still taking them. The wait ends without them once the page has handled, twice running, all
  // that was sent to it with no key reported (an input method kept a key, or a frame that runs no
  // script had it), or once it has shown no sign of life for `stall` (it hangs). One wait at a
  // time; a new one replaces it.
  void when_seen(std::function<void()> then, std::chrono::milliseconds stall);
  // Drops the waiting `then`, if any.
  void cancel();

  // Whether the page has keys still to see, and whether a `then` waits for them.
  bool has_unseen() const { return seen_ < given_; }
  bool waiting() const { return then_ != nullptr; }

  // Signal bodies.
  void on_given() { ++given_; }
  void on_seen();
  void on_new_page();
  void on_stalled();
  void on_page_answered(unsigned round);

 private:
  void settle();
  void restart_stall();
  void ask_page();
  void ask_page_soon();

  WebKitWebView* view_;  // it holds this
  std::uint64_t given_ = 0;
  std::uint64_t seen_ = 0;
  std::function<void()> then_;
  std::chrono::milliseconds stall_{0};
  guint stall_source_ = 0;  // ends a wait when the page has shown no sign of life
  guint round_source_ = 0;  // the next question to the page
  // Each question to the page has a number, so that the answer of one from a wait given up is
  // known; a question answered with no key reported since it was asked is a quiet one.
  unsigned round_ = 0;
  std::uint64_t seen_when_asked_ = 0;
  int quiet_rounds_ = 0;
  gint64 last_seen_at_ = 0;  // monotonic: the wait's start, or the last report in it
};

}  // namespace platform::gtk
