// The view's key releases against the page's reports of them. Releases, not presses: WebKit hands
// an unhandled press back through the view a second time, and a held key repeats its press, but
// each release comes once and reaches the page as one keyup, after everything the press did there.

#include "typed_keys.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "gobject.hpp"
#include "page_bridge.hpp"
#include "page_group.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

constexpr const char* script_world = "jorv-typed-keys";
constexpr const char* seen_handler = "jorvKeySeen";
constexpr const char* keys_key = "jorv-typed-keys";

// The first listener of every frame: the page can neither stop it nor post in its name.
constexpr const char* seen_script = R"(addEventListener("keyup", (event) => {
  if (!event.isTrusted) return;
  try { window.webkit.messageHandlers.jorvKeySeen.postMessage(0); } catch {}
}, true);)";

struct KeysLink {
  std::weak_ptr<TypedKeys> keys;
};

template <class Body>
void with_keys(KeysLink* link, Body body) {
  if (auto keys = link->keys.lock()) body(*keys);
}

gboolean key_released(GtkWidget*, GdkEventKey*, KeysLink* link) {
  with_keys(link, [](TypedKeys& keys) { keys.on_given(); });
  return FALSE;
}

// A window alone has every report. In a group, a report goes to a window whose page has keys still
// to see: the one with the keyboard focus, where the user types, or else one whose close waits.
void key_seen(WebKitUserContentManager*, WebKitJavascriptResult*,
              std::shared_ptr<PageGroup>* group) {
  auto windows = (*group)->open_windows();
  std::shared_ptr<TypedKeys> owner;
  int owner_rank = -1;
  for (const auto& window : windows) {
    auto keys = kept_on_view<TypedKeys>(window->web_view(), keys_key);
    if (!keys || (windows.size() > 1 && !keys->has_unseen())) continue;
    int rank = (has_keyboard_focus(*window) ? 2 : 0) + (keys->waiting() ? 1 : 0);
    if (rank <= owner_rank) continue;
    owner = std::move(keys);
    owner_rank = rank;
  }
  if (owner) owner->on_seen();
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, KeysLink* link) {
  if (event == WEBKIT_LOAD_COMMITTED) with_keys(link, [](TypedKeys& keys) { keys.on_new_page(); });
}

gboolean stalled(gpointer data) {
  with_keys(static_cast<KeysLink*>(data), [](TypedKeys& keys) { keys.on_stalled(); });
  return G_SOURCE_REMOVE;
}

void delete_link(gpointer data) { delete static_cast<KeysLink*>(data); }

// Two questions running with no key reported: WebKit had no key left for the page. Not before
// this long, though, as an input method may still be about to hand a key on.
constexpr int quiet_rounds_needed = 2;
constexpr gint64 least_quiet_us = 250'000;
constexpr guint round_pause_ms = 25;

}  // namespace

std::shared_ptr<TypedKeys> TypedKeys::attach(WebKitUserContentManager* content,
                                             WebKitWebView* view) {
  auto keys = std::make_shared<TypedKeys>(view);
  keep_on_view(view, keys_key, keys);
  KeysLink link{keys};
  add_group_reporter(content, view, script_world, seen_handler, seen_script, key_seen);
  connect(view, "key-release-event", key_released, link);
  connect(view, "load-changed", load_changed, link);
  return keys;
}

TypedKeys::~TypedKeys() { cancel(); }

void TypedKeys::when_seen(std::function<void()> then, std::chrono::milliseconds stall) {
  cancel();
  then_ = std::move(then);
  stall_ = stall;
  if (seen_ >= given_) {
    settle();
    return;
  }
  last_seen_at_ = g_get_monotonic_time();
  quiet_rounds_ = 0;
  restart_stall();
  ask_page();
}

void TypedKeys::cancel() {
  then_ = nullptr;
  ++round_;
  if (guint source = std::exchange(stall_source_, 0)) g_source_remove(source);
  if (guint source = std::exchange(round_source_, 0)) g_source_remove(source);
}

void TypedKeys::restart_stall() {
  if (guint source = std::exchange(stall_source_, 0)) g_source_remove(source);
  stall_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(stall_.count()),
                                     stalled, new KeysLink{weak_from_this()}, delete_link);
}

// WebKit sends a key on once the page has handled the one before, so a question asked after an
// answer comes back only once the page has taken whatever key WebKit had sent on meanwhile.
void TypedKeys::ask_page() {
  round_source_ = 0;
  seen_when_asked_ = seen_;
  when_page_caught_up(view_, [keys = weak_from_this(), round = ++round_] {
    if (auto self = keys.lock()) self->on_page_answered(round);
  });
}

void TypedKeys::ask_page_soon() {
  round_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, round_pause_ms,
      +[](gpointer data) -> gboolean {
        with_keys(static_cast<KeysLink*>(data), [](TypedKeys& keys) { keys.ask_page(); });
        return G_SOURCE_REMOVE;
      },
      new KeysLink{weak_from_this()}, delete_link);
}

void TypedKeys::on_page_answered(unsigned round) {
  if (!then_ || round != round_) return;
  // An answer is a sign of life, whether or not the page took a key meanwhile.
  restart_stall();
  quiet_rounds_ = seen_ > seen_when_asked_ ? 0 : quiet_rounds_ + 1;
  if (quiet_rounds_ >= quiet_rounds_needed &&
      g_get_monotonic_time() - last_seen_at_ >= least_quiet_us) {
    settle();
    return;
  }
  ask_page_soon();
}

void TypedKeys::on_seen() {
  ++seen_;
  if (!then_) return;
  if (seen_ >= given_) {
    settle();
    return;
  }
  last_seen_at_ = g_get_monotonic_time();
  restart_stall();
}

// Keys the old page had still to see are gone with it; what the new page sees counts afresh.
void TypedKeys::on_new_page() {
  given_ = seen_ = 0;
  if (then_) settle();
}

void TypedKeys::on_stalled() {
  stall_source_ = 0;
  settle();
}

// The counts start level again, so that a key the page never reported holds up no later close.
void TypedKeys::settle() {
  given_ = seen_ = std::max(given_, seen_);
  auto then = std::exchange(then_, nullptr);
  cancel();
  if (then) then();
}

}  // namespace platform::gtk
