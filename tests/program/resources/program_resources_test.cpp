// Compiles the resource script with windres and reads the .res back: the icon group, the version
// block and the manifest as a Windows program file would carry them, and the drawn icons.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "icons/icons.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Resource type ordinals as they appear in each .res entry header; find_all and find look entries
// up by these, and every image and group is expected to carry the language word 1033.
constexpr std::uint16_t rt_icon = 3;
constexpr std::uint16_t rt_group_icon = 14;
constexpr std::uint16_t rt_version = 16;
constexpr std::uint16_t rt_manifest = 24;
constexpr std::uint16_t english_us = 1033;
// The eight bytes every PNG starts with; decode_png refuses data without them, and the icon-group
// test checks each RT_ICON image begins with them.
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Little-endian word at offset at, with no bounds check of its own, so callers keep at + 1 inside
// the view: bytes 34 12 give 0x1234.
std::uint16_t le16(View b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Low word first, then the high word shifted up: bytes 01 00 02 00 give 0x00020001.
std::uint32_t le32(View b, std::size_t at) {
  return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}
// Big-endian, the order PNG uses for chunk lengths and for the width and height: bytes 00 00 01 00
// give 256.
std::uint32_t be32(View b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
// Rounds up to the next multiple of four: 5 becomes 8, while 8 and 0 stay as they are.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A missing or unreadable file gives an empty vector, which the tests catch with an emptiness
// assert or through decode_png's size check.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One entry of a .res file; names given as text (none here) read as id 0.
struct Resource {
  // type and id come from read_ordinal, so a text name reads as 0; language is the word taken from
  // the fixed tail of the header.
  std::uint16_t type = 0, id = 0, language = 0;
  Bytes data;
};

// A field is either the word 0xFFFF followed by a 16-bit ordinal (four bytes in all) or a
// zero-terminated UTF-16 name; at moves past whichever it is. Bytes FF FF 0E 00 give 14 and
// advance at by 4.
std::uint16_t read_ordinal(View header, std::size_t& at) {
  if (le16(header, at) == 0xFFFF) {
    at += 4;
    return le16(header, at - 2);
  }
  while (le16(header, at) != 0) at += 2;
  at += 2;
  return 0;
}

// A .res file is a sequence of DWORD-aligned entries: header (sizes, type, name, then 16 bytes of
// which the language is the word at offset 6), then the data.
std::vector<Resource> parse_res(View file) {
  std::vector<Resource> resources;
  std::size_t at = 0;
  // Each entry needs its two size words before anything else can be read, so a tail shorter than 8
  // bytes ends the walk.
  while (at + 8 <= file.size()) {
    const std::uint32_t data_size = le32(file, at);
    const std::uint32_t header_size = le32(file, at + 4);
    // A header under 24 bytes, or an entry whose header and data run past the end, stops the walk
    // with a test failure instead of slicing data past the file.
    if (header_size < 24 || at + header_size + data_size > file.size()) {
      ADD_FAILURE() << "truncated resource entry at offset " << at;
      break;
    }
    Resource r;
    std::size_t field = at + 8;
    r.type = read_ordinal(file, field);
    r.id = read_ordinal(file, field);
    // The 16-byte tail ends at header_size and the language is its word at offset 6, so it sits at
    // header_size - 16 + 6 = header_size - 10 from the entry start.
    r.language = le16(file, at + header_size - 10);
    const View data = file.subspan(at + header_size, data_size);
    r.data.assign(data.begin(), data.end());
    // The check also drops any entry whose type was a text name, since read_ordinal reports those
    // as 0.
    if (r.type != 0) resources.push_back(std::move(r));  // the file opens with an empty entry
    // Entries start on four-byte boundaries: one at offset 0 with a 32-byte header and 5 data
    // bytes ends at 37, so the next starts at 40.
    at = align4(at + header_size + data_size);
  }
  return resources;
}

// Runs windres once per process; a missing windres or a failed compile fails every test.
const std::vector<Resource>& compiled_resources() {
  // The static local runs the lambda once per process and every test shares the result; an empty
  // optional records that the compile could not be done.
  static const std::optional<std::vector<Resource>> resources = [] {
    const std::string_view windres = JORV_WINDRES;
    // JORV_WINDRES is fixed at build time; an empty value or one ending in NOTFOUND is taken to
    // mean no tool was found.
    if (windres.empty() || windres.ends_with("NOTFOUND")) {
      ADD_FAILURE() << "x86_64-w64-mingw32-windres was not found: install the Debian package "
                       "binutils-mingw-w64-x86-64 (scripts/install-deps.sh) and configure again";
      return std::optional<std::vector<Resource>>{};
    }
    // The process id in the name keeps test processes that run at the same time from writing the
    // same temporary file.
    const fs::path out =
        fs::temp_directory_path() / ("jorv-resources-" + std::to_string(getpid()) + ".res");
    // Paths are wrapped in single quotes for the shell; the preprocessor flags ask for
    // preprocessing only (-E), as C (-xc), with RC_INVOKED defined for headers that test it.
    const std::string command =
        "'" + std::string(windres) +
        "' --preprocessor='" JORV_PREPROCESSOR
        "' --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED"
        " -I '" JORV_ICONS_DIR "' -I '" JORV_CONFIG_DIR "' -O res '" JORV_RESOURCE_SCRIPT "' '" +
        out.string() + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "windres failed: " << command;
      return std::optional<std::vector<Resource>>{};
    }
    const Bytes file = read_file(out);
    // The bytes are already in memory, so the temporary .res is removed before parsing.
    fs::remove(out);
    return std::optional{parse_res(file)};
  }();
  static const std::vector<Resource> none;
  // This failure is added on every call, so each test that asks for resources reports it, and the
  // empty fallback makes find and find_all come back empty.
  if (!resources) ADD_FAILURE() << "no compiled resources to check";
  return resources ? *resources : none;
}

// The pointers point into the static vector, so they stay valid for the rest of the process.
std::vector<const Resource*> find_all(std::uint16_t type) {
  std::vector<const Resource*> found;
  for (const Resource& r : compiled_resources()) {
    if (r.type == type) found.push_back(&r);
  }
  return found;
}

// Returns the first entry of that type with that id in file order, or nullptr when there is none.
const Resource* find(std::uint16_t type, std::uint16_t id) {
  for (const Resource* r : find_all(type)) {
    if (r->id == id) return r;
  }
  return nullptr;
}

// Paeth predictor: p = a + b - c, then the neighbour nearest p, ties going to a, then b. With a =
// 10, b = 20, c = 15: p = 15, distances 5, 5, 0, so c = 15 is chosen.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};

// Decodes an 8-bit RGBA, non-interlaced PNG (all five row filters).
Decoded decode_png(View png) {
  Decoded image;
  // 33 bytes is the signature plus a whole IHDR chunk (4 length, 4 type, 13 body, 4 CRC), the
  // least needed before the header fields are read.
  if (png.size() < 33 || !std::equal(png_signature.begin(), png_signature.end(), png.begin())) {
    ADD_FAILURE() << "not a PNG";
    return image;
  }
  Bytes packed;
  // A chunk is length, type, body and CRC, so each takes 12 + length bytes; the CRC is skipped,
  // chunks other than IHDR and IDAT are ignored, and IDAT bodies are joined because one zlib
  // stream may span several.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const View body = png.subspan(at + 8, length);
    if (type == "IHDR") {
      image.width = be32(body, 0);
      image.height = be32(body, 4);
      EXPECT_EQ(body[8], 8) << "bit depth";
      EXPECT_EQ(body[9], 6) << "colour type RGBA";
      EXPECT_EQ(body[12], 0) << "interlace";
    } else if (type == "IDAT") {
      packed.insert(packed.end(), body.begin(), body.end());
    }
    at += 12 + length;
  }
  // Four bytes per pixel, and each inflated scanline starts with one filter byte: a 16-pixel-wide
  // image has 64-byte rows and needs 65 * 16 = 1040 raw bytes.
  const std::size_t stride = std::size_t{image.width} * 4;
  Bytes raw((stride + 1) * image.height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // uncompress reports the length it wrote in raw_size, so requiring it to equal the buffer size
  // refuses data that inflates short as well as data that does not fit.
  if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_size != raw.size()) {
    ADD_FAILURE() << "the image data does not inflate to " << raw.size() << " bytes";
    return image;
  }
  image.rgba.resize(stride * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    for (std::size_t x = 0; x < stride; ++x) {
      // a is the same channel one pixel to the left, b the byte above, c the byte above-left, each
      // 0 outside the image; rows are rebuilt top to bottom and left to right, so these reads see
      // finished bytes.
      const int a = x >= 4 ? image.rgba[y * stride + x - 4] : 0;
      const int b = y > 0 ? image.rgba[(y - 1) * stride + x] : 0;
      const int c = x >= 4 && y > 0 ? image.rgba[(y - 1) * stride + x - 4] : 0;
      // Filter 0 and any unknown filter value add nothing; filter 3 averages with integer
      // division, so a = 3, b = 4 gives 3.
      const int predictor = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
      // The cast wraps the sum modulo 256: a raw byte of 250 with a predictor of 10 gives 4.
      image.rgba[y * stride + x] =
          static_cast<std::uint8_t>(raw[y * (stride + 1) + 1 + x] + predictor);
    }
  }
  return image;
}

// The nodes of a version block: length, value length, type (1 = text), key, value, children.
struct VersionNode {
  std::string key;
  bool text = false;
  // A view into the parsed resource's data, so a node must not outlive the Resource it was read
  // from.
  View value;
  std::vector<VersionNode> children;
};

// Reads UTF-16 up to the terminator; the texts here are ASCII, anything else shows as '?'.
std::string narrow(View utf16, std::size_t& at) {
  std::string out;
  // Stops at a zero unit or when fewer than two bytes remain; at is then moved past the terminator
  // even if none was found, leaving the caller at the next field.
  for (; at + 1 < utf16.size() && le16(utf16, at) != 0; at += 2) {
    const std::uint16_t unit = le16(utf16, at);
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  at += 2;
  return out;
}

VersionNode parse_version_node(View block) {
  VersionNode node;
  // Clamping the node's own length to the block keeps the key, value and children reads inside the
  // bytes given.
  const std::size_t length = std::min<std::size_t>(le16(block, 0), block.size());
  const std::uint16_t value_length = le16(block, 2);
  node.text = le16(block, 4) == 1;
  std::size_t at = 6;
  node.key = narrow(block.first(length), at);
  at = align4(at);
  // The value length counts UTF-16 units for text and bytes otherwise: a text value of 6 units
  // takes 12 bytes; it is cut at what is left of the node.
  const std::size_t value_bytes = node.text ? value_length * std::size_t{2} : value_length;
  node.value = block.subspan(at, std::min(value_bytes, length - at));
  // Children follow the value on the next four-byte boundary, each giving its own length in its
  // first word; fewer than 6 bytes left, too few for a child header, ends the list.
  for (at = align4(at + node.value.size()); at + 6 <= length; at = align4(at)) {
    const View child = block.subspan(at, length - at);
    node.children.push_back(parse_version_node(child));
    at += le16(child, 0);
  }
  return node;
}

// Text values are zero-terminated UTF-16, so the read stops at the terminator and trailing padding
// is left out.
std::string text_value(const VersionNode& node) {
  std::size_t at = 0;
  return narrow(node.value, at);
}

TEST(ProgramResources, icon_group_32512_in_english_lists_seven_png_images_largest_first) {
  const std::vector<const Resource*> groups = find_all(rt_group_icon);
  ASSERT_EQ(groups.size(), 1u) << "the only icon group";
  const Resource& group = *groups[0];
  EXPECT_EQ(group.id, 32512);
  EXPECT_EQ(group.language, english_us);
  const View dir = group.data;
  ASSERT_GE(dir.size(), 6u);
  // The group directory opens with three words: a zero word, the resource kind and the image
  // count.
  EXPECT_EQ(le16(dir, 0), 0);
  EXPECT_EQ(le16(dir, 2), 1) << "icons, not cursors";

  constexpr std::array<std::uint32_t, 7> sizes{256, 128, 64, 48, 32, 24, 16};
  ASSERT_EQ(le16(dir, 4), sizes.size());
  // A 6-byte header and 14 bytes per image: 6 + 14 * 7 = 104.
  ASSERT_EQ(dir.size(), 6 + 14 * sizes.size());
  EXPECT_EQ(find_all(rt_icon).size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1) + " of " + std::to_string(sizes[i]) + " px");
    const View entry = dir.subspan(6 + 14 * i, 14);
    // A width or height byte of 0 stands for 256, which 256 % 256 = 0 gives; the smaller sizes
    // compare as they are.
    EXPECT_EQ(entry[0], sizes[i] % 256) << "width (256 is stored as 0)";
    EXPECT_EQ(entry[1], sizes[i] % 256) << "height";
    EXPECT_EQ(le16(entry, 6), 32) << "bits per pixel";
    // The word at offset 12 of an entry names the RT_ICON id and the dword at offset 8 that
    // image's byte count.
    const Resource* image = find(rt_icon, le16(entry, 12));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->language, english_us);
    EXPECT_EQ(image->data.size(), le32(entry, 8));
    ASSERT_GE(image->data.size(), 24u);
    EXPECT_TRUE(std::equal(png_signature.begin(), png_signature.end(), image->data.begin()));
    // A PNG's IHDR width and height sit at bytes 16 and 20: the 8-byte signature, then the chunk's
    // 4-byte length and 4-byte type.
    EXPECT_EQ(be32(image->data, 16), sizes[i]) << "PNG width";
    EXPECT_EQ(be32(image->data, 20), sizes[i]) << "PNG height";
  }
}

TEST(ProgramResources, largest_icon_image_has_the_default_window_icon_pixels) {
  const Resource* group = find(rt_group_icon, 32512);
  ASSERT_NE(group, nullptr);
  ASSERT_GE(group->data.size(), 20u);
  // 6 + 12 is the id word of the first directory entry, which the test above expects to be the
  // 256-pixel image.
  const Resource* image = find(rt_icon, le16(group->data, 6 + 12));
  ASSERT_NE(image, nullptr);
  const Decoded decoded = decode_png(image->data);
  EXPECT_EQ(decoded.width, jorv::embedded::default_window_icon_size);
  EXPECT_EQ(decoded.height, jorv::embedded::default_window_icon_size);
  const View expected = jorv::embedded::default_window_icon_rgba();
  EXPECT_TRUE(std::ranges::equal(decoded.rgba, expected));
}

TEST(ProgramResources, compiled_in_icon_group_is_the_file_the_resources_were_made_from) {
  const Bytes file = read_file(fs::path(JORV_ICONS_DIR) / "tesmora_256.ico");
  ASSERT_FALSE(file.empty());
  // The embedded program icon group must hold the same bytes as the .ico in the icons directory.
  EXPECT_TRUE(std::ranges::equal(jorv::embedded::program_icon_group(), file));
}

TEST(ProgramResources, version_block_fixed_part_reads_1_0_0_0_for_an_application) {
  const Resource* version = find(rt_version, 1);
  ASSERT_NE(version, nullptr);
  const VersionNode root = parse_version_node(version->data);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // 52 bytes is the 13 dwords the loop below reads at offsets 0, 4, up to 48.
  ASSERT_EQ(root.value.size(), 52u) << "the fixed part";
  const std::array<std::pair<const char*, std::uint32_t>, 13> fixed{{
      {"signature", 0xFEEF04BD},
      {"structure version", 0x00010000},
      {"file version, high", 0x00010000},
      {"file version, low", 0},
      {"product version, high", 0x00010000},
      {"product version, low", 0},
      {"flags mask", 0x3F},
      {"flags", 0},
      {"OS", 0x40004},
      {"type", 1},
      {"subtype", 0},
      {"date, high", 0},
      {"date, low", 0},
  }};
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    EXPECT_EQ(le32(root.value, 4 * i), fixed[i].second) << fixed[i].first;
  }
}

TEST(ProgramResources, version_block_strings_name_the_product_and_version_3_17_3) {
  const Resource* version = find(rt_version, 1);
  ASSERT_NE(version, nullptr);
  const VersionNode root = parse_version_node(version->data);
  // StringFileInfo is expected first and VarFileInfo second, and the checks below read them in
  // that order.
  ASSERT_EQ(root.children.size(), 2u);

  const VersionNode& string_info = root.children[0];
  EXPECT_EQ(string_info.key, "StringFileInfo");
  ASSERT_EQ(string_info.children.size(), 1u) << "one string table";
  const VersionNode& table = string_info.children[0];
  EXPECT_EQ(table.key, "000004b0");
  const std::array<std::pair<std::string_view, std::string_view>, 5> strings{{
      {"CompanyName", "jorv"},
      {"FileDescription", "Tesmora"},
      {"FileVersion", "3.17.3"},
      {"ProductName", "Tesmora"},
      {"ProductVersion", "3.17.3"},
  }};
  ASSERT_EQ(table.children.size(), strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) {
    EXPECT_EQ(table.children[i].key, strings[i].first);
    EXPECT_TRUE(table.children[i].text) << strings[i].first << " is UTF-16 text";
    EXPECT_EQ(text_value(table.children[i]), strings[i].second) << strings[i].first;
  }

  const VersionNode& var_info = root.children[1];
  EXPECT_EQ(var_info.key, "VarFileInfo");
  ASSERT_EQ(var_info.children.size(), 1u);
  EXPECT_EQ(var_info.children[0].key, "Translation");
  ASSERT_EQ(var_info.children[0].value.size(), 4u);
  // The Translation value is a pair of words: language first, then code page.
  EXPECT_EQ(le16(var_info.children[0].value, 0), 0x0000) << "language neutral";
  EXPECT_EQ(le16(var_info.children[0].value, 2), 0x04B0) << "Unicode";
}

TEST(ProgramResources, manifest_depends_on_common_controls_6_and_nothing_else) {
  const Resource* manifest = find(rt_manifest, 1);
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(find_all(rt_manifest).size(), 1u);
  const std::string text(manifest->data.begin(), manifest->data.end());
  // The search resumes one byte past each match, so overlapping occurrences are counted too.
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("<dependency>"), 1u);
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  for (std::string_view attribute :
       {R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")", R"(type="win32")",
        R"(processorArchitecture="*")", R"(language="*")"}) {
    EXPECT_EQ(count(attribute), 1u) << attribute;
  }
  // Each name must not occur anywhere in the text, neither as an element nor as part of another
  // word.
  for (std::string_view absent : {"trustInfo", "requestedExecutionLevel", "compatibility",
                                  "windowsSettings", "dpiAware", "application"}) {
    EXPECT_EQ(count(absent), 0u) << absent;
  }
}

TEST(ProgramResources, raw_icons_are_rgba_of_their_square_sizes) {
  struct Case {
    const char* name;
    View pixels;
    std::uint32_t side;
    std::size_t bytes;
  };
  const std::array<Case, 2> cases{{
      {"default window icon", jorv::embedded::default_window_icon_rgba(),
       jorv::embedded::default_window_icon_size, 262'144},
      {"tray-entry icon", jorv::embedded::tray_entry_icon_rgba(),
       jorv::embedded::tray_entry_icon_size, 1'048'576},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(c.pixels.size(), c.bytes) << c.name;
    // The byte counts follow from side * side * 4: 256 gives 262144 and 512 gives 1048576.
    EXPECT_EQ(std::size_t{c.side} * c.side * 4, c.bytes) << c.name;
  }
}

TEST(ProgramResources, tray_entry_icon_is_visible_and_matches_its_png) {
  const View tray = jorv::embedded::tray_entry_icon_rgba();
  std::size_t opaque = 0;
  // Alpha is every fourth byte from offset 3; more than half of the pixels (size / 4 / 2) must be
  // fully opaque.
  for (std::size_t at = 3; at < tray.size(); at += 4) opaque += tray[at] == 255;
  EXPECT_GT(opaque, tray.size() / 4 / 2) << "most of the icon is drawn";

  // The embedded tray pixels must equal, byte for byte, the decoded 512-pixel PNG.
  const Decoded png = decode_png(read_file(fs::path(JORV_ICONS_DIR) / "quelby_512.png"));
  EXPECT_EQ(png.width, jorv::embedded::tray_entry_icon_size);
  EXPECT_EQ(png.height, jorv::embedded::tray_entry_icon_size);
  EXPECT_TRUE(std::ranges::equal(png.rgba, tray));
}

}  // namespace
