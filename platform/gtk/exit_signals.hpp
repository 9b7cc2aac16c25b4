#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the orderly way, as Quit does.

#include <functional>

namespace platform::gtk {

// Blocks the three signals in the calling thread; every thread and process started from here
// on inherits that. Call before anything starts a thread (GTK's initialisation does).
void block_exit_signals();

// Takes the signals from here on: the first calls `quit` on the event-loop thread
// with the exit code (0, or 130 for SIGINT); one more, or one after the program began to end,
// ends the process at once.
void watch_exit_signals(std::function<void(int code)> quit);

// The program began to end by other means (Quit, the last window closed).
void note_exit_started();

// WebKit's own processes among this process's children that are still running, by the start of
// their name (the kernel keeps 15 characters of it): how many, whether one of them is at work
// this moment (running, or waiting on the disk), and the processor time they have used so far.
struct ChildProcesses {
  int running = 0;
  bool working = false;
  unsigned long long cpu_ticks = 0;
};
ChildProcesses child_processes(const char* name_prefix);

}  // namespace platform::gtk
