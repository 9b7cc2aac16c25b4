/*
 * Each instance gets its own directory, named from the prefix, the process id and a counter shared
 * by all instances in the process, and created empty. The directory and everything in it is
 * deleted when the object is destroyed, and copying is disabled.
 */
#pragma once
// A test's own empty folder under the temporary folder, removed with the test.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace jorv::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // This clears a folder of the same name left behind by an earlier run, so the test starts with
    // an empty directory.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace jorv::testing
