#pragma once
// Internals of the URL pattern matcher: UTF-8 helpers, identifier classes, and the regular
// expression engine that runs the component regexps.
//
// The engine takes the ECMAScript grammar with the "v" (unicodeSets) flag, as the URL Pattern
// Standard compiles component regexps, less lookaround assertions and backreferences (which a
// matcher without backtracking cannot run), property escapes, \q{...} and "(?i:...)"
// modifiers. Those are compile errors, never silently different matches. Matching is a Pike
// VM: threads advance in lock step in priority order, so captures come out as a backtracking
// engine gives them, while time grows linearly with the input and memory is bounded by the
// program, whatever the input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::url_pattern_detail {

bool is_identifier_start(char32_t c);  // ID_Start, "$", "_"
bool is_identifier_part(char32_t c);   // ID_Continue, "$", ZWNJ, ZWJ

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern, bool ignore_case);

  // Capture 0 is the whole match; a group that took no part is nullopt. Searches like
  // RegExpBuiltinExec from index 0.
  using Captures = std::vector<std::optional<std::string_view>>;
  std::optional<Captures> exec(std::string_view input) const;
  bool test(std::string_view input) const { return exec(input).has_value(); }

  // Numbered capturing groups, the whole match not counted.
  std::size_t group_count() const { return groups_; }

 private:
  enum class Op : std::uint8_t {
    set,       // one code point of sets_[arg]
    split,     // try x first, then y
    jump,      // to x
    save,      // capture slot arg := position
    begin,     // ^
    end,       // $
    boundary,  // \b, or \B when arg is 1
    reset,     // capture groups [x, y) := unset, as each iteration of a loop starts
    mark,      // an iteration of empty-matching loop arg starts
    progress,  // dies unless loop arg's iteration consumed something
    match,
  };
  struct Inst {
    Op op;
    std::uint32_t x = 0, y = 0, arg = 0;
  };
  struct Range {
    char32_t first, last;
  };
  friend class RegexCompiler;

  bool contains_code_point(std::uint32_t set, char32_t c) const;

  std::vector<Inst> program_;
  std::vector<std::vector<Range>> sets_;
  std::size_t groups_ = 0;
};

}  // namespace platform::url_pattern_detail
