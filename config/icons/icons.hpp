// The program's icons, drawn at build time by draw_icons.cpp and compiled in (cmake/icons.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace jorv::embedded {

// Raw icons: 8 bits per channel in the order R, G, B, A (alpha not premultiplied), rows top to
// bottom, each row straight after the previous one.
inline constexpr std::uint32_t default_window_icon_size = 256;
inline constexpr std::uint32_t tray_entry_icon_size = 512;
inline constexpr std::size_t default_window_icon_bytes =
    std::size_t{default_window_icon_size} * default_window_icon_size * 4;
inline constexpr std::size_t tray_entry_icon_bytes =
    std::size_t{tray_entry_icon_size} * tray_entry_icon_size * 4;

// The icon of the program's windows: the same pixels as the 256-pixel image of the icon group.
std::span<const std::uint8_t> default_window_icon_rgba();
// The icon of the platform's own tray entry.
std::span<const std::uint8_t> tray_entry_icon_rgba();
// The icon group file (tesmora_256.ico): PNG images of 256, 128, 64, 48, 32, 24 and 16 pixels.
std::span<const std::uint8_t> program_icon_group();

}  // namespace jorv::embedded
