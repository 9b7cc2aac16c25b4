// The module's half of the single instance: the claimed socket served from the event loop.

#include "single_instance.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/process.hpp"

namespace platform::gtk {
namespace {

constexpr std::size_t kLargestMessage = 1 << 20;

constexpr guint kHoldCheckMs = 50;
// A held start hears this often that it is still waiting, so it waits on: a close is bounded by
// the close's own limits, and the user may take their time over a leave question.
constexpr gint64 kHoldingEvery = G_USEC_PER_SEC;

// One later start's message, read without blocking the event loop.
struct Connection {
  int fd;
  std::string received;
  SingleInstance* owner;  // its sources end before it does
};

gboolean connection_ready(int fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char buffer[4096];
  ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n > 0) {
    connection->received.append(buffer, static_cast<std::size_t>(n));
    if (connection->received.size() <= kLargestMessage) return G_SOURCE_CONTINUE;
    write_stderr_line("[Jorv] Ignoring an oversized message from a later start");
    return G_SOURCE_REMOVE;
  }
  if (n < 0) return G_SOURCE_REMOVE;

  // The whole message is in: answer only what reads as one, so a stray client gets nothing.
  auto message = nlohmann::json::parse(connection->received, nullptr, false);
  std::vector<std::string> args;
  std::string cwd;
  bool valid = message.is_object() && message.contains("args") && message["args"].is_array() &&
               message.contains("cwd") && message["cwd"].is_string();
  if (valid) {
    for (const auto& arg : message["args"]) {
      if (!arg.is_string()) valid = false;
      if (valid) args.push_back(arg.get<std::string>());
    }
    cwd = message["cwd"].get<std::string>();
  }
  if (!valid) {
    write_stderr_line("[Jorv] Ignoring a malformed message from a later start");
    return G_SOURCE_REMOVE;
  }
  // The descriptor goes with the message, to be answered now or once held.
  connection->owner->take({std::exchange(connection->fd, -1), std::move(args), std::move(cwd)});
  return G_SOURCE_REMOVE;
}

void close_connection(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  if (connection->fd >= 0) ::close(connection->fd);
  delete connection;
}

}  // namespace

SingleInstance::SingleInstance(ClaimedInstance claimed) : claimed_(std::move(claimed)) {}

SingleInstance::~SingleInstance() {
  leave();
  ::close(claimed_.lock_fd);
}

void SingleInstance::leave() {
  if (source_) g_source_remove(std::exchange(source_, 0));
  if (held_timer_) g_source_remove(std::exchange(held_timer_, 0));
  callback_.reset();
  // A start whose message is still being read, or held, sees its connection close, and goes for
  // the lock.
  connections_.clear();
  for (const HandOver& hand_over : std::exchange(held_, {})) ::close(hand_over.fd);
  if (claimed_.listen_fd < 0) return;
  // Removed while the lock is still held, so the file never belongs to a newer program.
  ::unlink(claimed_.socket_path.c_str());
  ::close(std::exchange(claimed_.listen_fd, -1));
}

void SingleInstance::take(HandOver hand_over) {
  if (!callback_) {
    ::close(hand_over.fd);
    return;
  }
  if (!hold_ || !hold_()) {
    answer(hand_over);
    return;
  }
  hand_over.told = g_get_monotonic_time();
  held_.push_back(std::move(hand_over));
  if (on_held_) on_held_();
  if (held_timer_) return;
  held_timer_ = g_timeout_add(
      kHoldCheckMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<SingleInstance*>(data);
        self->serve_held();
        if (!self->held_.empty()) return G_SOURCE_CONTINUE;
        self->held_timer_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void SingleInstance::serve_held() {
  if (hold_ && hold_()) {
    const gint64 now = g_get_monotonic_time();
    for (HandOver& hand_over : held_) {
      if (now - hand_over.told < kHoldingEvery) continue;
      hand_over.told = now;
      (void)::send(hand_over.fd, kHandOverWait.data(), kHandOverWait.size(),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return;
  }
  for (HandOver& hand_over : std::exchange(held_, {})) answer(hand_over);
}

void SingleInstance::answer(HandOver& hand_over) {
  // The later start ends when it has its answer, after its request was carried out.
  if (std::shared_ptr<Callback> callback = callback_) {
    (*callback)(std::move(hand_over.args), std::move(hand_over.cwd));
    (void)::send(hand_over.fd, kHandOverAnswer.data(), kHandOverAnswer.size(),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::close(hand_over.fd);
}

void SingleInstance::serve(Callback callback, std::function<bool()> hold,
                           std::function<void()> held) {
  if (claimed_.listen_fd < 0) return;  // ending already
  callback_ = std::make_shared<Callback>(std::move(callback));
  hold_ = std::move(hold);
  on_held_ = std::move(held);
  source_ = g_unix_fd_add(claimed_.listen_fd, G_IO_IN, accept_ready, this);
}

gboolean SingleInstance::accept_ready(int fd, GIOCondition, gpointer data) {
  auto* self = static_cast<SingleInstance*>(data);
  for (;;) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) break;
    std::erase_if(self->connections_,
                  [](const auto& connection) { return g_source_is_destroyed(connection.get()); });
    GSource* source = g_unix_fd_source_new(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(connection_ready), new Connection{client, {}, self},
                          close_connection);
    g_source_attach(source, nullptr);
    self->connections_.emplace_back(source);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::gtk
