// The running program holds an exclusive lock on "<identifier>.lock" for its whole life and
// listens on "<identifier>.sock" beside it. A start that reaches the socket hands over; one that
// gets the lock is the running program. The kernel drops the lock of a killed program, so a
// socket file left behind by one is recognised as stale and replaced, and two starts at the same
// instant cannot both win.

#include "single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "runtime_dir.hpp"

namespace platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// How long a later start waits for the running program, which answers from its event loop.
constexpr auto kHandOverTimeout = std::chrono::seconds(10);
constexpr std::size_t kLargestMessage = 1 << 20;
constexpr char kAnswer[] = "ok\n";

Error system_error(const std::string& what) {
  return Error{ErrorKind::other, what + ": " + std::strerror(errno)};
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string hand_over_message() {
  std::vector<std::string> args;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  nlohmann::json message = {{"args", args}, {"cwd", cwd}};
  // Arguments are bytes on this system; what is not UTF-8 travels with replacement characters.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool address_of(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd, events, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// True when a running program took the message and answered.
bool hand_over(const sockaddr_un& address, const std::string& message,
               Clock::time_point deadline) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd.get(), SHUT_WR);
  std::string answer;
  char buffer[16];
  while (answer.size() < sizeof(kAnswer) && wait_for(fd.get(), POLLIN, deadline)) {
    ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer == kAnswer;
}

// One later start's message, read without blocking the event loop.
struct Connection {
  int fd;
  std::string received;
  std::shared_ptr<SingleInstance::Callback> callback;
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
  // The later start ends when it has its answer, after its request was carried out.
  (*connection->callback)(std::move(args), std::move(cwd));
  (void)::send(fd, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return G_SOURCE_REMOVE;
}

void close_connection(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  ::close(connection->fd);
  delete connection;
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(std::string_view identifier) {
  auto folder = runtime_dir(identifier);
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path socket_path = *folder / (std::string(identifier) + ".sock");
  std::filesystem::path lock_path = *folder / (std::string(identifier) + ".lock");
  sockaddr_un address;
  if (!address_of(socket_path, address)) {
    return fail(ErrorKind::invalid_input, "the socket path is too long: " + socket_path.string());
  }

  const std::string message = hand_over_message();
  const auto deadline = Clock::now() + kHandOverTimeout;
  for (;;) {
    if (hand_over(address, message, deadline)) exit_process(0);

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return std::unexpected(system_error("cannot open " + lock_path.string()));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // Ours now: whatever socket file is there was left by a program that is gone.
      if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(system_error("cannot remove the stale " + socket_path.string()));
      }
      Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (listener.get() < 0) return std::unexpected(system_error("cannot create a socket"));
      // The socket file is born 0600: no moment in which another user could connect.
      mode_t mask = ::umask(0177);
      int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address),
                         sizeof(address));
      int bind_errno = errno;
      ::umask(mask);
      if (bound != 0) {
        errno = bind_errno;
        return std::unexpected(system_error("cannot listen on " + socket_path.string()));
      }
      if (::listen(listener.get(), 16) != 0) {
        return std::unexpected(system_error("cannot listen on " + socket_path.string()));
      }
      return std::unique_ptr<SingleInstance>(
          new SingleInstance(lock.release(), listener.release(), std::move(socket_path)));
    }
    if (errno != EWOULDBLOCK) {
      return std::unexpected(system_error("cannot lock " + lock_path.string()));
    }
    // Another start holds the lock and is about to listen, or is listening but busy.
    if (Clock::now() >= deadline) {
      return fail(ErrorKind::other, "the running program did not answer within " +
                                        std::to_string(kHandOverTimeout.count()) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  if (source_) g_source_remove(source_);
  // Removed while the lock is still held, so the file never belongs to a newer program.
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(lock_fd_);
}

void SingleInstance::serve(Callback callback) {
  callback_ = std::make_shared<Callback>(std::move(callback));
  source_ = g_unix_fd_add(listen_fd_, G_IO_IN, accept_ready, this);
}

gboolean SingleInstance::accept_ready(int fd, GIOCondition, gpointer data) {
  auto* self = static_cast<SingleInstance*>(data);
  for (;;) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) break;
    auto* connection = new Connection{client, {}, self->callback_};
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), connection_ready, connection,
                       close_connection);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::gtk
