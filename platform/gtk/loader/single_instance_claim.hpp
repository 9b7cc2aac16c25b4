#pragma once
// One running program per user: a later start hands its arguments and working folder to the
// running one over a Unix socket and ends with 0, before it loads GTK or a web view.
//
// The running program holds an exclusive lock on "<identifier>.lock" and listens on
// "<identifier>.sock" beside it. A start that reaches the socket hands over; one that gets the
// lock is the running program. The kernel drops the lock of a killed program, so a socket file
// left behind by one is recognised as stale and replaced, and two starts at the same instant
// cannot both win. A program that is ending stops listening at once but keeps the lock until it
// has written what a next start reads (window state, last address, the pages' storage): a start
// in that time waits for the lock, for a bounded time, and then runs as the program itself.

#include <string_view>

#include "../module.hpp"
#include "platform/error.hpp"

namespace platform::gtk {

// A later start's message is JSON {"args": [...], "cwd": "..."}, sent whole before the start
// shuts its side; the running program answers this once it has carried the request out.
inline constexpr std::string_view kHandOverAnswer = "ok\n";
// Sent, before the answer, to a start whose message is held while the program may be ending:
// it waits on.
inline constexpr std::string_view kHandOverWait = ".";

// Hands this start over to the running program and ends the process with 0, or claims the
// socket for this program. Fails when the running program does not answer in time, an ending one
// does not let go in time, or the socket cannot be set up.
Result<ClaimedInstance> claim_single_instance(std::string_view identifier);

}  // namespace platform::gtk
