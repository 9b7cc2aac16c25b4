#include "platform/process.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {

void write_stderr_line(std::string_view line) {
  // One write call, so lines from several threads do not interleave.
  std::string whole(line);
  whole += '\n';
  std::string_view rest = whole;
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void abort_with(std::string_view message) {
  write_stderr_line(message);
  std::abort();
}

void exit_process(int code) { std::exit(code); }

}  // namespace platform
