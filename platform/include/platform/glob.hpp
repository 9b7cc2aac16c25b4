#pragma once
// Whole-string glob patterns, as permission grants use them to name web-view labels
// ("jorv", "jorv-*").
//
// Syntax, matched character by character (UTF-8 code points):
//   *       any run of characters, the empty one included
//   ?       exactly one character
//   [...]   one character of the class: single characters and ranges "a-z"; "[!...]" or
//           "[^...]" negates. A "]" right after "[", "[!" or "[^" is a member, as is a "-"
//           at the start or the end of the class.
//   \c      the character c itself, whatever it is (outside and inside classes).
// Every other character stands for itself. A trailing lone "\", an unclosed class, a
// reversed range and text that is not UTF-8 are compile errors.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view pattern);

  // True when the whole of `text` matches. Time is O(pattern size x text size) at worst: no
  // backtracking blow-up on patterns like "a*a*a*a*b".
  bool matches(std::string_view text) const;

  // The pattern as written.
  const std::string& text() const { return text_; }

  // True when the pattern has no wildcard or class, so it matches one label only.
  bool is_literal() const;

 private:
  enum class Kind : std::uint8_t { literal, any_one, any_run, set };
  struct Range {
    char32_t first, last;
  };
  struct Item {
    Kind kind = Kind::literal;
    char32_t ch = 0;          // literal
    bool negated = false;     // set
    std::uint32_t begin = 0;  // set: ranges_[begin, end)
    std::uint32_t end = 0;
  };

  GlobPattern() = default;
  bool item_matches(const Item& item, char32_t c) const;

  std::string text_;
  std::vector<Item> items_;
  std::vector<Range> ranges_;
};

}  // namespace platform
