#pragma once
// Start-up: from the compiled-in documents to the running program.

#include <string_view>

namespace jorv {

namespace embedded {
// The jorv.json text compiled into this program (a generated source of each program target).
std::string_view jorv_config_text();
}  // namespace embedded

// Never returns: the program ends through the event loop, an exit or an unrecoverable error.
[[noreturn]] void run();

}  // namespace jorv
