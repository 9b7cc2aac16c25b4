// The exit signals: a handler that only notes them, and one thread that carries them to the
// event loop.
//
// The signals stay blocked in the program's own threads, and WebKit's processes inherit that: Ctrl+C in a
// terminal or a session's log-out signals the whole process group, and a web or network process
// killed at that moment would take the pages' last writes with it. They end when the program
// lets go of them instead. A program that this process starts for the user must unblock the
// three signals in its child.

#include "exit_signals.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "main_thread.hpp"

namespace platform::gtk {
namespace {

std::atomic<bool> exit_started{false};
int signal_pipe[2] = {-1, -1};

sigset_t exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

int exit_code_for(int signal) { return signal == SIGINT ? 130 : 0; }

void on_exit_signal(int signal) {
  if (exit_started.exchange(true)) _exit(exit_code_for(signal));
  unsigned char code = static_cast<unsigned char>(exit_code_for(signal));
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &code, 1);
}

}  // namespace

void block_exit_signals() {
  sigset_t set = exit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_exit_signals(std::function<void(int code)> quit) {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // Threads that libraries started before the block may take a signal too; the handler serves
  // them alike. This thread takes them when every other one blocks them.
  std::thread([quit = std::move(quit)] {
    sigset_t set = exit_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    unsigned char code = 0;
    while (true) {
      ssize_t got = ::read(signal_pipe[0], &code, 1);
      if (got == 1) {
        main_thread::post([quit, code] { quit(code); });
      } else if (got == 0 || errno != EINTR) {
        return;
      }
    }
  }).detach();
}

void note_exit_started() { exit_started = true; }

ChildProcesses child_processes(const char* name_prefix) {
  const std::string parent = std::to_string(::getpid());
  ChildProcesses found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string path = std::string("/proc/") + entry->d_name + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) continue;
    char line[512] = {};
    std::size_t got = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[got] = '\0';
    // pid (name) state ppid ...: the name may hold spaces and parentheses, so it ends at the last ')'.
    char* open = std::strchr(line, '(');
    char* close = std::strrchr(line, ')');
    if (!open || !close || close < open) continue;
    std::string name(open + 1, close);
    char state = '\0';
    char ppid[32] = {};
    unsigned long long user_ticks = 0, system_ticks = 0;
    // After ppid: pgrp, session, tty, tpgid, flags and four fault counts, then the user and
    // system time.
    if (std::sscanf(close + 1, " %c %31s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &state,
                    ppid, &user_ticks, &system_ticks) != 4) {
      continue;
    }
    if (parent != ppid || state == 'Z' || state == 'X') continue;
    if (!name.starts_with(name_prefix)) continue;
    ++found.running;
    found.working = found.working || state == 'R' || state == 'D';
    found.cpu_ticks += user_ticks + system_ticks;
  }
  ::closedir(proc);
  return found;
}

}  // namespace platform::gtk
