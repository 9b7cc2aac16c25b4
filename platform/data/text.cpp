// Text checks on top of the strict UTF-8 decoder.

#include "platform/text.hpp"

#include "platform/utf8.hpp"

namespace platform {
namespace {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (!utf8::decode(bytes, i)) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t start = i;
    if (utf8::decode(bytes, i)) {
      text.append(bytes.substr(start, i - start));
    } else {
      utf8::append(text, U'\uFFFD');
      ++i;
    }
  }
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Leading: decode forwards until a non-space.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto c = utf8::decode(text, next);
    if (!c || !is_unicode_whitespace(*c)) break;
    begin = next;
  }
  // Trailing: step back to the start of each code point (continuation bytes are 10xxxxxx).
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    std::size_t next = start;
    auto c = utf8::decode(text, next);
    if (!c || next != end || !is_unicode_whitespace(*c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace platform
