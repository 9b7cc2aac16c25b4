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
  ~TypedKeys();

  // Runs `then` once the page has seen every key the view was given so far: at once when it has,
  // else when its last report comes, or once the page has reported none for `patience` (an input
  // method keeps some keys from it, a page may hang). One wait at a time; a new one replaces it.
  void when_seen(std::function<void()> then, std::chrono::milliseconds patience);
  // Drops the waiting `then`, if any.
  void cancel();

  // Whether the page has keys still to see, and whether a `then` waits for them.
  bool has_unseen() const { return seen_ < given_; }
  bool waiting() const { return then_ != nullptr; }

  // Signal bodies.
  void on_given() { ++given_; }
  void on_seen();
  void on_new_page();
  void on_out_of_patience();

 private:
  void settle();
  void restart_patience();

  std::uint64_t given_ = 0;
  std::uint64_t seen_ = 0;
  std::function<void()> then_;
  std::chrono::milliseconds patience_{0};
  guint patience_source_ = 0;  // ends a wait when the page has gone quiet
};

}  // namespace platform::gtk
