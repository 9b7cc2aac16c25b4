#pragma once
// File work with the error kinds the program branches on (not found, permission denied, ...).

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The whole file as UTF-8 text; bytes that are not UTF-8 are an invalid-data error.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// The content of a regular file of at most `max_bytes`. Never waits on the opening: a FIFO, a
// device or a folder at that name is an invalid-data error, and so is a longer file.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      std::size_t max_bytes = std::string::npos);

// read_regular_file, then bytes that are not UTF-8 are an invalid-data error.
Result<std::string> read_regular_utf8_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

// The folder and all missing parents.
Result<void> create_directories(const std::filesystem::path& path);

// Creates the file or replaces its content.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Replaces the file whole: the content goes to a temporary file beside it, onto the disk, and is
// renamed over it, so a crash leaves the old file or the new one, never half of one.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

// A file this process created and is writing; closed when dropped.
class NewFile {
 public:
  // Creates the file, never opening one that exists (an already-exists error then).
  static Result<NewFile> create(const std::filesystem::path& path);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  ~NewFile();

  Result<void> write_all(std::string_view data);
  // Closes the file; the error of a write the system held back shows here.
  Result<void> finish();

 private:
  NewFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Removes a file (not a folder).
Result<void> remove_file(const std::filesystem::path& path);

}  // namespace platform
