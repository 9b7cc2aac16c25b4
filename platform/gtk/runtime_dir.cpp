// Without $XDG_RUNTIME_DIR the files go to a folder in the temporary folder that only we may
// enter. Anyone can create a name there first, so a folder that is not ours, not a folder, or open
// to others is refused rather than used.

#include "runtime_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::gtk {

Result<std::filesystem::path> runtime_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg);

  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp == '/' ? tmp : "/tmp";
  std::filesystem::path folder =
      base / (std::string(identifier) + "-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(ErrorKind::other,
                "cannot create " + folder.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return fail(ErrorKind::other, "cannot inspect " + folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(ErrorKind::permission_denied,
                folder.string() + " is not a private folder of this user");
  }
  return folder;
}

}  // namespace platform::gtk
