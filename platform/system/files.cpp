// File work on POSIX calls, so that errors keep the system's kind and text.

#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../data/utf8.hpp"
#include "descriptor.hpp"

namespace platform {
namespace {

// Maps an errno value to an error kind. ENOENT, EACCES or EPERM, and EEXIST get their own kinds,
// and every other code becomes other. The message is the system text followed by the path in
// parentheses.
Error from_errno(int code, const std::filesystem::path& path) {
  ErrorKind kind = code == ENOENT                    ? ErrorKind::not_found
                   : code == EACCES || code == EPERM ? ErrorKind::permission_denied
                   : code == EEXIST                  ? ErrorKind::already_exists
                                                     : ErrorKind::other;
  return Error{kind, std::string(std::strerror(code)) + " (" + path.string() + ")"};
}

}  // namespace

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(from_errno(errno, path));
  std::string text;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A read cut short by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(errno, path));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // The whole file is read first and then checked. On the first invalid sequence, the message
  // gives the value of i at that point as the byte offset.
  for (std::size_t i = 0; i < text.size();) {
    if (!utf8::decode(text, i)) {
      return fail(ErrorKind::invalid_data, "stream did not contain valid UTF-8 (" +
                                               path.string() + ", byte " + std::to_string(i) + ")");
    }
  }
  return text;
}

Result<void> create_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(from_errno(error.value(), path));
  // An existing file of that name is no folder, though the call above accepts it.
  if (!std::filesystem::is_directory(path, error)) {
    // When the directory test itself failed, its code is reported. Otherwise ENOTDIR is used,
    // which the mapping above files under other.
    return std::unexpected(from_errno(error ? error.value() : ENOTDIR, path));
  }
  return {};
}

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  // Opening truncates any existing file, and a new file gets mode 0644 before the process umask is
  // applied.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(from_errno(errno, path));
  while (!content.empty()) {
    ssize_t put = ::write(file.get(), content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(errno, path));
    }
    // write may accept only part of the content, so the loop continues from the first unwritten
    // byte.
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  // release hands the descriptor over so that it is closed here exactly once. A failing close is
  // reported because it can be the first sign that the written data did not reach the file.
  if (::close(file.release()) != 0) return std::unexpected(from_errno(errno, path));
  return {};
}

}  // namespace platform
