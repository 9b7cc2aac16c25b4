#pragma once
// One running program per user: a later start hands its arguments and working folder to the
// running one over a Unix socket and ends with 0, before it opens a window or a web view.

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::gtk {

class SingleInstance {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // Hands this start over to the running program and ends the process with 0, or makes this
  // the running program. Fails when the running program does not answer in time or the socket
  // cannot be set up.
  static Result<std::unique_ptr<SingleInstance>> claim(std::string_view identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // From now on every later start reaches `callback` on the event-loop thread; until then they
  // wait in the socket's queue.
  void serve(Callback callback);

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  static gboolean accept_ready(int fd, GIOCondition condition, gpointer self);

  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  guint source_ = 0;
  std::shared_ptr<Callback> callback_;
};

}  // namespace platform::gtk
