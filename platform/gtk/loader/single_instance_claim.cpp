// The loader's half of the single instance: reach the running program, or claim its place.

#include "single_instance_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../../data/descriptor.hpp"
#include "../runtime_dir.hpp"
#include "platform/process.hpp"

namespace platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// How long a later start waits for the running program, which answers from its event loop.
constexpr auto kHandOverTimeout = std::chrono::seconds(10);
// How long a start waits for a program that is ending to write what it keeps and let go of the
// lock: well beyond the limits that program sets on its own end. A program stuck for longer
// still holds the files, so the start gives up rather than share them.
constexpr auto kEndingTimeout = std::chrono::seconds(20);

Error system_error(const std::string& what) {
  return Error{ErrorKind::other, what + ": " + std::strerror(errno)};
}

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

enum class HandOver {
  done,         // a running program took the message and answered
  unreachable,  // no program listens, or it closed without an answer (it is ending)
  unanswered,   // a program took the message but gave no answer in time
};

HandOver hand_over(const sockaddr_un& address, const std::string& message) {
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return HandOver::unreachable;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return HandOver::unreachable;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HandOver::unreachable;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd.get(), SHUT_WR);
  auto deadline = Clock::now() + kHandOverTimeout;
  std::string answer;
  char buffer[16];
  while (answer.size() < kHandOverAnswer.size() + 1) {
    if (!wait_for(fd.get(), POLLIN, deadline)) return HandOver::unanswered;
    ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    // A program that holds the message while it may be ending says so: the wait starts again.
    while (answer.starts_with(kHandOverWait)) {
      answer.erase(0, kHandOverWait.size());
      deadline = Clock::now() + kHandOverTimeout;
    }
  }
  return answer == kHandOverAnswer ? HandOver::done : HandOver::unreachable;
}

}  // namespace

Result<ClaimedInstance> claim_single_instance(std::string_view identifier) {
  auto folder = runtime_dir(identifier);
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path socket_path = *folder / (std::string(identifier) + ".sock");
  std::filesystem::path lock_path = *folder / (std::string(identifier) + ".lock");
  sockaddr_un address;
  if (!address_of(socket_path, address)) {
    return fail(ErrorKind::invalid_input, "the socket path is too long: " + socket_path.string());
  }

  const std::string message = hand_over_message();
  const auto started = Clock::now();
  for (;;) {
    switch (hand_over(address, message)) {
      case HandOver::done: exit_process(0);
      case HandOver::unanswered:
        return fail(ErrorKind::other, "the running program did not answer within " +
                                          std::to_string(kHandOverTimeout.count()) + " s");
      case HandOver::unreachable: break;
    }

    Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return std::unexpected(system_error("cannot open " + lock_path.string()));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // Ours now: whatever socket file is there was left by a program that is gone.
      if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(system_error("cannot remove the stale " + socket_path.string()));
      }
      Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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
      return ClaimedInstance{lock.release(), listener.release(), socket_path.string()};
    }
    if (errno != EWOULDBLOCK) {
      return std::unexpected(system_error("cannot lock " + lock_path.string()));
    }
    // The lock's holder is a start about to listen, or a program that is ending: it stopped
    // listening when its end began and lets go once it has written what this start will read.
    if (Clock::now() - started >= kEndingTimeout) {
      return fail(ErrorKind::other, "the program's previous run is still ending after " +
                                        std::to_string(kEndingTimeout.count()) +
                                        " s; start it again once that run has ended");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace platform::gtk
