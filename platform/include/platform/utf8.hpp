#pragma once
// UTF-8 for the data roles: strict decoding (no overlong forms, surrogates, truncated sequences or
// values past U+10FFFF) and encoding.

#include <optional>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Decodes the code point at `i` and advances `i`; nullopt (and `i` unchanged) when the bytes there
// are not UTF-8.
std::optional<char32_t> decode(std::string_view s, std::size_t& i);

void append(std::string& out, char32_t c);

}  // namespace platform::utf8
