#pragma once
// The process: standard-error lines and the ways it ends.

#include <string_view>

namespace platform {

// One line on standard error, written whole.
void write_stderr_line(std::string_view line);

// An unrecoverable error: the message goes to standard error and the process ends at once,
// without clean-up, with the system's abort status.
[[noreturn]] void abort_with(std::string_view message);

// Ends the process with `code` (exit handlers run, open streams are flushed).
[[noreturn]] void exit_process(int code);

}  // namespace platform
