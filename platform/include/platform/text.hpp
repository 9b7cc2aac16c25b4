#pragma once
// Text checks for values that come from outside (file names, environment variables): UTF-8
// validity, a lossy conversion and Unicode white space.

#include <string>
#include <string_view>

namespace platform {

bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each byte that is not part of a UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Without leading and trailing white space in Unicode's sense (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace platform
