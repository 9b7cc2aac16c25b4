// File work on POSIX calls, so that errors keep the system's kind and text.

#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "descriptor.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

// Only four codes get their own kind; the rest become other. ENOENT on "/x" gives not_found with
// the text "No such file or directory (/x)".
Error from_errno(int code, const std::filesystem::path& path) {
  ErrorKind kind = code == ENOENT                    ? ErrorKind::not_found
                   : code == EACCES || code == EPERM ? ErrorKind::permission_denied
                   : code == EEXIST                  ? ErrorKind::already_exists
                                                     : ErrorKind::other;
  return Error{kind, std::string(std::strerror(code)) + " (" + path.string() + ")"};
}

// Reads in 64 KiB chunks until end of file, retrying when a signal interrupts. std::string::npos
// as max_bytes leaves no practical limit.
Result<std::string> read_all(const Descriptor& file, const std::filesystem::path& path,
                             std::size_t max_bytes) {
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(errno, path));
    }
    if (got == 0) break;
    // One byte past the limit is enough to know the file is too long.
    if (static_cast<std::size_t>(got) > max_bytes - std::min(max_bytes, text.size())) {
      return fail(ErrorKind::invalid_data, "the file is longer than " + std::to_string(max_bytes) +
                                               " bytes (" + path.string() + ")");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// utf8::decode is relied on to move i past each code point it accepts. The byte offset in the
// message is i as left by the failed decode.
Result<std::string> check_utf8(std::string text, const std::filesystem::path& path) {
  for (std::size_t i = 0; i < text.size();) {
    if (!utf8::decode(text, i)) {
      return fail(ErrorKind::invalid_data, "stream did not contain valid UTF-8 (" +
                                               path.string() + ", byte " + std::to_string(i) + ")");
    }
  }
  return text;
}

// A write may take only part of the buffer, so the loop continues from where it stopped until all
// is written.
Result<void> write_all_to(int fd, std::string_view content, const std::filesystem::path& path) {
  while (!content.empty()) {
    ssize_t put = ::write(fd, content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(errno, path));
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace

// Opens blocking, with no size limit and no check of file type.
Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(from_errno(errno, path));
  auto text = read_all(file, path, std::string::npos);
  if (!text) return text;
  return check_utf8(std::move(*text), path);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(from_errno(errno, path));
  struct stat status {};
  // fstat on the opened descriptor tests the very file that will be read, not whatever the path
  // names later.
  if (::fstat(file.get(), &status) != 0) return std::unexpected(from_errno(errno, path));
  if (!S_ISREG(status.st_mode)) {
    return fail(ErrorKind::invalid_data, path.string() + " is not a regular file");
  }
  // This early size check only saves a read. read_all still enforces the limit, in case the file
  // grows after fstat.
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
    return fail(ErrorKind::invalid_data, "the file is longer than " + std::to_string(max_bytes) +
                                             " bytes (" + path.string() + ")");
  }
  return read_all(file, path, max_bytes);
}

Result<std::string> read_regular_utf8_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  auto text = read_regular_file(path, max_bytes);
  if (!text) return text;
  return check_utf8(std::move(*text), path);
}

Result<void> create_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(from_errno(error.value(), path));
  // An existing file of that name is no folder, though the call above accepts it.
  if (!std::filesystem::is_directory(path, error)) {
    // is_directory may fail without setting an error; then ENOTDIR stands in, which from_errno
    // maps to other.
    return std::unexpected(from_errno(error ? error.value() : ENOTDIR, path));
  }
  return {};
}

// Truncates the file in place, so a failed write leaves it partly written. The descriptor is then
// closed by its destructor.
Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(from_errno(errno, path));
  if (auto written = write_all_to(file.get(), content, path); !written) return written;
  // Release first so the destructor does not close it again; closing can report a write failure
  // that surfaced late.
  if (::close(file.release()) != 0) return std::unexpected(from_errno(errno, path));
  return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
  // The process id keeps two programs saving at once from sharing a temporary file.
  std::filesystem::path temporary = path;
  // The temporary is "<path>.tmp-<pid>" in the same folder, so the rename stays on one file
  // system.
  temporary += ".tmp-" + std::to_string(::getpid());
  auto cannot_write = [&](int cause) {
    ::unlink(temporary.c_str());
    return fail(ErrorKind::other,
                "cannot write " + temporary.string() + ": " + std::strerror(cause));
  };
  Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return cannot_write(errno);
  while (!content.empty()) {
    ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO instead of looping forever on an empty step.
    if (written <= 0) return cannot_write(written < 0 ? errno : EIO);
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // On disk before the rename, so the name never points at a file the system has not written.
  int cause = ::fsync(file.get()) == 0 ? 0 : errno;
  // The fsync error, if any, takes precedence over the close error.
  if (::close(file.release()) != 0 && cause == 0) cause = errno;
  if (cause != 0) return cannot_write(cause);
  // rename replaces the old file in one step, so readers see either the old content or the new,
  // never a mixture.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    cause = errno;
    ::unlink(temporary.c_str());
    return fail(ErrorKind::other, "cannot replace " + path.string() + ": " + std::strerror(cause));
  }
  return {};
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // O_EXCL makes this fail if the path exists, which from_errno reports as already_exists.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(from_errno(errno, path));
  return NewFile(fd, path);
}

// The moved-from object is left at -1, so only one of the two ever closes the descriptor.
NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    // The descriptor this object held is closed before taking the other's, so it is not leaked.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> NewFile::write_all(std::string_view data) {
  // Writing after finish or after a move gives an error instead of writing to descriptor -1.
  if (fd_ < 0) return fail(ErrorKind::other, "the file is closed (" + path_.string() + ")");
  return write_all_to(fd_, data, path_);
}

Result<void> NewFile::finish() {
  // Repeated calls succeed. fd_ is set to -1 before the close result is known, so the destructor
  // never closes it a second time, even if close failed.
  if (fd_ < 0) return {};
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(from_errno(errno, path_));
  return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(from_errno(errno, path));
  return {};
}

}  // namespace platform
