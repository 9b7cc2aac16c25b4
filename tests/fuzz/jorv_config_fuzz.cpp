// Any text: the reader must not crash or leak, and every window record it accepts must come back
// equal from its own written form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = jorv::read_jorv_config(text);
  if (!config) {
    if (config.error().message.empty()) __builtin_trap();
    return 0;
  }
  for (const jorv::WindowConfig& window : config->windows) {
    std::string written;
    jorv::write_window_config(window, written);
    auto back = jorv::read_window_config(written);
    if (!back || !(*back == window)) __builtin_trap();
  }
  return 0;
}
