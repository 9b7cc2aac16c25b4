// Draws the program's icons; `jorv-draw-icons <output folder> <icon name>` writes into the folder:
//   icons.cpp        the raw icons and the icon group file as C++ constants (see icons.hpp)
//   tesmora_256.ico  the icon group file: PNG images of 256, 128, 64, 48, 32, 24 and 16 pixels
//   quelby_512.png   the tray-entry icon
//   hicolor/<size>x<size>/apps/<icon name>.png  each image of the group, as the desktop's icon
//                    theme has them
// The artwork: a rounded tile with a teal-to-indigo gradient and a white T made of two pills.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Color {
  double r, g, b;
};

Color mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Signed distance from (x, y) to a box with rounded corners; negative inside.
struct Box {
  double left, top, right, bottom, radius;

  double distance(double x, double y) const {
    double hx = (right - left) / 2 - radius;
    double hy = (bottom - top) / 2 - radius;
    double qx = std::abs(x - (left + right) / 2) - hx;
    double qy = std::abs(y - (top + bottom) / 2) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
  }
};

enum class Backdrop { tile, disc };

// Geometry of one icon size, in pixels. Up to 48 pixels the edges sit on whole pixels, so the
// small images stay sharp instead of being a blurred copy of the large one.
struct Layout {
  Box backdrop, bar, stem;
  bool shadow;
};

Layout layout_for(int size, Backdrop backdrop) {
  const double s = size;
  const bool hinted = size <= 48;
  auto snap = [&](double v) { return hinted ? std::round(v) : v; };

  const double pad = std::floor(s / 32);
  const double side = s - 2 * pad;
  const double radius = backdrop == Backdrop::disc ? side / 2 : side * 0.225;

  double stroke = side * 0.17;
  double bar_width = side * 0.56;
  // The mark's centre moves half a pixel off the tile's when the stroke's parity differs from the
  // size's, so that the stem covers whole pixels.
  double centre = s / 2;
  if (hinted) {
    stroke = std::max(2.0, std::round(stroke));
    bar_width = stroke + 2 * std::round((bar_width - stroke) / 2);
    if (std::fmod(stroke, 2) != std::fmod(s, 2)) centre -= 0.5;
  }
  // Small images get squarer ends: a fully round end of two or three pixels reads as a blur.
  const double ends = size <= 24 ? stroke * 0.3 : stroke / 2;
  const double gap = hinted ? 1.0 : stroke * 0.3;

  const double bar_top = snap(pad + side * 0.22);
  const double bar_bottom = bar_top + stroke;
  const double stem_top = bar_bottom + gap;
  const double stem_bottom = std::max(stem_top + stroke, snap(pad + side * 0.8));

  return {
      .backdrop = {pad, pad, s - pad, s - pad, radius},
      .bar = {centre - bar_width / 2, bar_top, centre + bar_width / 2, bar_bottom, ends},
      .stem = {centre - stroke / 2, stem_top, centre + stroke / 2, stem_bottom, ends},
      .shadow = !hinted,
  };
}

// Renders one icon with `samples` × `samples` samples per pixel, averaged with premultiplied alpha.
Bytes draw(int size, Backdrop backdrop) {
  const Layout layout = layout_for(size, backdrop);
  const Color top_left{0.09, 0.80, 0.72};      // teal
  const Color bottom_right{0.28, 0.22, 0.80};  // indigo
  const Color white{1.0, 1.0, 1.0};
  const Color shade{0.07, 0.05, 0.30};
  const double shadow_offset = size * 0.03;
  const double shadow_blur = size * 0.035;
  const int samples = size <= 48 ? 16 : 8;

  Bytes pixels(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = px + (sx + 0.5) / samples;
          const double y = py + (sy + 0.5) / samples;
          if (layout.backdrop.distance(x, y) > 0) continue;
          const double t = std::clamp((x + y) / (2.0 * size), 0.0, 1.0);
          Color c = mix(top_left, bottom_right, t);
          const double mark = std::min(layout.bar.distance(x, y), layout.stem.distance(x, y));
          if (mark <= 0) {
            c = white;
          } else if (layout.shadow) {
            const double below = std::min(layout.bar.distance(x, y - shadow_offset),
                                          layout.stem.distance(x, y - shadow_offset));
            const double k = std::clamp(0.5 - below / (2 * shadow_blur), 0.0, 1.0);
            c = mix(c, shade, 0.35 * k * k * (3 - 2 * k));
          }
          r += c.r;
          g += c.g;
          b += c.b;
          a += 1;
        }
      }
      const std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
      auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      };
      if (a > 0) {
        pixels[at] = byte(r / a);
        pixels[at + 1] = byte(g / a);
        pixels[at + 2] = byte(b / a);
      }
      pixels[at + 3] = byte(a / (samples * samples));
    }
  }
  return pixels;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

// A PNG of 8-bit RGBA, no interlacing; every row uses the "up" filter, which suits gradients.
Bytes encode_png(int size, std::span<const std::uint8_t> rgba) {
  const std::size_t stride = static_cast<std::size_t>(size) * 4;
  Bytes filtered;
  filtered.reserve((stride + 1) * size);
  for (std::size_t y = 0; y < static_cast<std::size_t>(size); ++y) {
    filtered.push_back(2);
    for (std::size_t i = 0; i < stride; ++i) {
      const std::uint8_t above = y == 0 ? 0 : rgba[(y - 1) * stride + i];
      filtered.push_back(static_cast<std::uint8_t>(rgba[y * stride + i] - above));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress an image");
  }
  packed.resize(packed_size);

  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(),
                {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

void put_le(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Image {
  int size;
  Bytes png;
};

// An icon group file: the directory, then each image's PNG bytes in the directory's order.
Bytes icon_group(std::span<const Image> images) {
  Bytes out;
  put_le(out, 0, 2);  // reserved
  put_le(out, 1, 2);  // icon, not cursor
  put_le(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Image& image : images) {
    const auto side = static_cast<std::uint32_t>(image.size == 256 ? 0 : image.size);
    put_le(out, side, 1);
    put_le(out, side, 1);
    put_le(out, 0, 1);   // no palette
    put_le(out, 0, 1);   // reserved
    put_le(out, 1, 2);   // planes
    put_le(out, 32, 2);  // bits per pixel
    put_le(out, static_cast<std::uint32_t>(image.png.size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  for (const Image& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

// A string literal compiles far faster than a brace list of a million numbers. Octal escapes are
// always three digits so that a following digit cannot extend them.
void write_array(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes) {
  out << "alignas(4) constexpr unsigned char " << name << "[] =";
  for (std::size_t row = 0; row < bytes.size(); row += 96) {
    out << "\n    \"";
    for (std::uint8_t c : bytes.subspan(row, std::min<std::size_t>(96, bytes.size() - row))) {
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
        out << static_cast<char>(c);
      } else {
        std::array<char, 5> escape{};
        std::snprintf(escape.data(), escape.size(), "\\%03o", static_cast<unsigned>(c));
        out << escape.data();
      }
    }
    out << '"';
  }
  out << ";\n";
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: jorv-draw-icons <output folder> <icon name>\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    const std::string icon_name = argv[2];
    std::filesystem::create_directories(folder);

    const Bytes window_icon = draw(256, Backdrop::tile);
    const Bytes tray_icon = draw(512, Backdrop::disc);

    std::vector<Image> images;
    for (int size : {256, 128, 64, 48, 32, 24, 16}) {
      images.push_back(
          {size, encode_png(size, size == 256 ? window_icon : draw(size, Backdrop::tile))});
    }
    const Bytes group = icon_group(images);
    write_file(folder / "tesmora_256.ico", group);
    write_file(folder / "quelby_512.png", encode_png(512, tray_icon));
    // Whatever an earlier icon name left here would be installed too.
    const std::filesystem::path theme = folder / "hicolor";
    std::filesystem::remove_all(theme);
    for (const Image& image : images) {
      const std::string side = std::to_string(image.size);
      const std::filesystem::path apps = theme / (side + "x" + side) / "apps";
      std::filesystem::create_directories(apps);
      write_file(apps / (icon_name + ".png"), image.png);
    }

    std::ofstream source(folder / "icons.cpp", std::ios::binary);
    source << "// Generated by jorv-draw-icons from config/icons/draw_icons.cpp; do not edit.\n"
              "#include \"icons/icons.hpp\"\n\n"
              "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
              "namespace jorv::embedded {\nnamespace {\n";
    write_array(source, "window_icon", window_icon);
    write_array(source, "tray_icon", tray_icon);
    write_array(source, "icon_group", group);
    source << "}  // namespace\n\n"
              "std::span<const std::uint8_t> default_window_icon_rgba() {\n"
              "  static_assert(sizeof(window_icon) == default_window_icon_bytes + 1);\n"
              "  return {window_icon, default_window_icon_bytes};\n}\n"
              "std::span<const std::uint8_t> tray_entry_icon_rgba() {\n"
              "  static_assert(sizeof(tray_icon) == tray_entry_icon_bytes + 1);\n"
              "  return {tray_icon, tray_entry_icon_bytes};\n}\n"
              "std::span<const std::uint8_t> program_icon_group() {\n"
              "  return {icon_group, sizeof(icon_group) - 1};\n}\n\n"
              "}  // namespace jorv::embedded\n";
    if (!source) throw std::runtime_error("could not write icons.cpp");
  } catch (const std::exception& error) {
    std::cerr << "jorv-draw-icons: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
