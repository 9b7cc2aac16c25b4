#pragma once
// The running program's side of the single instance: the socket that the loader claimed, served
// from the event loop.

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loader/single_instance_claim.hpp"
#include "platform/error.hpp"

namespace platform::gtk {

// In the module: the claimed socket, served from the event loop.
class SingleInstance {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  explicit SingleInstance(ClaimedInstance claimed);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // From now on every later start reaches `callback` on the event-loop thread; until then they
  // wait in the socket's queue. While `hold` says so (the program may be about to end), a start's
  // message waits, unanswered, and the start is told now and then to wait on: should the program
  // end meanwhile, that start goes for the lock and opens a window of its own, instead of handing
  // over to a program that would only drop its request. `held` runs for each start held.
  void serve(Callback callback, std::function<bool()> hold = {}, std::function<void()> held = {});

  // The program is ending: later starts find no socket, and a start whose message is still being
  // read or held gets no answer, so each waits for the lock instead of handing over to a program
  // that would only drop its request. The lock stays held until the program lets go of it.
  void leave();

  // A later start's whole message; answered once its request was carried out.
  struct HandOver {
    int fd;
    std::vector<std::string> args;
    std::string cwd;
    gint64 told = 0;  // when it was last told to wait on
  };
  void take(HandOver hand_over);

 private:
  static gboolean accept_ready(int fd, GIOCondition condition, gpointer self);
  void answer(HandOver& hand_over);
  void serve_held();

  ClaimedInstance claimed_;
  // A later start's connection being read: dropped, it is closed.
  struct EndSource {
    void operator()(GSource* source) const {
      if (!g_source_is_destroyed(source)) g_source_destroy(source);
      g_source_unref(source);
    }
  };

  guint source_ = 0;
  std::vector<std::unique_ptr<GSource, EndSource>> connections_;
  std::shared_ptr<Callback> callback_;
  std::function<bool()> hold_;
  std::function<void()> on_held_;
  std::vector<HandOver> held_;
  guint held_timer_ = 0;
};

}  // namespace platform::gtk
