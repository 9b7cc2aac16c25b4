#pragma once
// Start-up: from the compiled-in documents to the running program.

#include <string>
#include <string_view>

#include "app/config.hpp"

namespace jorv {

struct StartFlags {
  bool remember_last_url = false;
  bool tray_enabled = false;
  bool start_hidden_in_tray = false;
  bool start_fullscreen = false;
  bool hide_on_close = false;
  std::string activation_shortcut;
  bool multi_window = false;
  bool multi_instance = false;
};

// From the first window record and the document; `config.windows` must not be empty.
StartFlags start_flags(const JorvConfig& config);

// Everything of start-up up to the running event loop; returns the exit code of its end.
// Unrecoverable errors end the process on the spot.
int run_app(std::string_view jorv_text, std::string_view identity_text);

// Never returns: the program ends through the event loop, an exit or an unrecoverable error.
[[noreturn]] void run();

}  // namespace jorv
