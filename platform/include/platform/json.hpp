#pragma once
// The platform's JSON reader and writer primitives. The reader hands out the document's events in
// order (duplicate keys included, integers told from floats) with where each one ends in the text,
// so strict record readers can be written on top and name the place of an error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::json {

enum class EventKind {
  null_value,
  boolean,
  signed_integer,    // a negative integer
  unsigned_integer,  // a non-negative integer
  floating,          // a number with a fraction or an exponent, or an integer too large for 64 bits
  string,
  key,
  begin_object,
  end_object,
  begin_array,
  end_array,
};

struct Event {
  EventKind kind = EventKind::null_value;
  std::size_t end = 0;  // bytes of the text read when the event was seen
  bool boolean = false;
  std::int64_t signed_integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // string and key values; the number as written for floating
};

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Line and column (both from 1, columns in bytes) of a byte offset.
TextPosition position_of(std::string_view text, std::size_t offset);

// Where the token of an event begins: its first byte, for pointing a person at it.
std::size_t start_of(std::string_view text, const Event& event);

struct Events {
  std::vector<Event> events;  // everything before the syntax error, if there is one
  std::optional<Error> syntax_error;
};

// One JSON value followed by nothing but white space. A syntax error ends the events; its message
// carries the line and column.
Events read_events(std::string_view text);

// Writer primitives, the forms the page and the records agree on.
// A JSON string: \" and \\, the short escapes \b \t \n \f \r, other control characters as \u00xx,
// everything else (solidus and non-ASCII included) unchanged.
void write_string(std::string& out, std::string_view value);
// Shortest round-trip digits; positional from 1e-5 to 1e15 with ".0" on whole numbers
// ("1000.0", "0.00001"), otherwise "1e+16", "1.5e+16", "1e-6"; "-0.0"; not finite: null.
void write_f64(std::string& out, double value);

}  // namespace platform::json
