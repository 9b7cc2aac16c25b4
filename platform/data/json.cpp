/*
 * Turns JSON text into a flat list of parse events, each tagged with the byte offset the reader
 * had reached, and writes strings and doubles back out as JSON text. read_events drives nlohmann's
 * SAX parser through TrackingIterator, which moves the Collector's furthest pointer forward as
 * bytes are pulled. Collector appends one Event per callback using that offset, and on a syntax
 * error it stores a message with a line and column, then stops the parse. start_of works back from
 * an event's end offset to where its token began, and position_of turns an offset into a line and
 * column. write_string and write_f64 are separate output helpers.
 */
#include "platform/json.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

namespace platform::json {
namespace {

// nlohmann's SAX events carry no position. The lexer pulls the text through this iterator, so
// the furthest byte it has read is known whenever an event arrives.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // furthest points at the Collector's own member, so every copy of the iterator shares one
  // high-water mark, including the end sentinel and the copies the lexer makes.
  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    // The mark only ever moves forward, so re-reading from an older copy cannot pull an event's
    // offset back.
    if (at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  // Only positions are compared, so the loop stops when the read position reaches the end sentinel
  // built over the same text.
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

class Collector : public nlohmann::json_sax<nlohmann::json> {
 public:
  Collector(std::string_view text, Events& out)
      : begin_(text.data()), furthest_(text.data()), out_(out) {}

  // read_events passes this address to both iterators, so add() sees the offsets the lexer
  // produces as it goes.
  const char** furthest() { return &furthest_; }

  bool null() override {
    add(EventKind::null_value);
    return true;
  }
  bool boolean(bool value) override {
    add(EventKind::boolean).boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    add(EventKind::signed_integer).signed_integer = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    add(EventKind::unsigned_integer).unsigned_integer = value;
    return true;
  }
  // Besides the parsed value, the token's own text is kept, so a caller can still see the exact
  // digits that were written.
  bool number_float(number_float_t value, const string_t& written) override {
    Event& event = add(EventKind::floating);
    event.floating = value;
    event.text = written;
    return true;
  }
  bool string(string_t& value) override {
    add(EventKind::string).text = std::move(value);
    return true;
  }
  bool binary(binary_t&) override { return true; }  // not produced by the text reader
  bool start_object(std::size_t) override {
    add(EventKind::begin_object);
    return true;
  }
  bool key(string_t& value) override {
    add(EventKind::key).text = std::move(value);
    return true;
  }
  bool end_object() override {
    add(EventKind::end_object);
    return true;
  }
  bool start_array(std::size_t) override {
    add(EventKind::begin_array);
    return true;
  }
  bool end_array() override {
    add(EventKind::end_array);
    return true;
  }

  // Returning false makes sax_parse stop. Events collected before the error stay in out_, next to
  // syntax_error.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    std::string message = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." reads better
    // without the library's own tag.
    if (auto tag_end = message.find("] ");
        message.starts_with("[json.exception.") && tag_end != std::string::npos) {
      message.erase(0, tag_end + 2);
    }
    if (message.find(" at line ") == std::string::npos) {
      auto [line, column] = position_of({begin_, static_cast<std::size_t>(furthest_ - begin_)},
                                        static_cast<std::size_t>(furthest_ - begin_));
      message += " at line " + std::to_string(line) + ", column " + std::to_string(column);
    }
    out_.syntax_error = Error{ErrorKind::invalid_data, std::move(message)};
    return false;
  }

 private:
  // The returned reference is filled in at once by each caller, before the next add, because
  // emplace_back may move the vector.
  Event& add(EventKind kind) {
    Event& event = out_.events.emplace_back();
    event.kind = kind;
    event.end = static_cast<std::size_t>(furthest_ - begin_);
    return event;
  }

  const char* begin_;
  const char* furthest_;
  Events& out_;
};

}  // namespace

// Counts bytes rather than code points, so a multi-byte UTF-8 character moves the column by more
// than one. A newline resets the column to 1, and an offset past the end is clamped to the text
// size.
TextPosition position_of(std::string_view text, std::size_t offset) {
  TextPosition position;
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 1;
    } else {
      ++position.column;
    }
  }
  return position;
}

// Works back from the event's end offset by the token's length. For example, "true" ending at
// offset 10 starts at 6. back() clamps at 0 rather than wrapping.
std::size_t start_of(std::string_view text, const Event& event) {
  std::size_t end = std::min(event.end, text.size());
  auto back = [end](std::size_t length) { return end >= length ? end - length : 0; };
  switch (event.kind) {
    case EventKind::null_value: return back(4);
    case EventKind::boolean: return back(event.boolean ? 4 : 5);
    case EventKind::begin_object:
    case EventKind::end_object:
    case EventKind::begin_array:
    case EventKind::end_array: return back(1);
    case EventKind::string:
    case EventKind::key: {
      // From the closing quotation mark back to the first one not escaped by a reverse solidus.
      for (std::size_t at = back(1); at-- > 0;) {
        if (text[at] != '"') continue;
        std::size_t slashes = 0;
        while (slashes < at && text[at - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return at;
      }
      return 0;
    }
    // This branch covers the three number kinds.
    default: {
      // The lexer has read one byte past a number unless the number ends the text.
      auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
      };
      std::size_t at = end;
      // In "[12]" the number event arrives with end 4, after the ']' that ended it. The first step
      // moves back to 3, and the loop then stops at 1.
      if (at > 0 && !in_number(text[at - 1])) --at;
      while (at > 0 && in_number(text[at - 1])) --at;
      return at;
    }
  }
}

Events read_events(std::string_view text) {
  Events out;
  Collector collector(text, out);
  // With strict set, anything after the top-level value is a syntax error rather than being
  // ignored.
  nlohmann::json::sax_parse(TrackingIterator(text.data(), collector.furthest()),
                            TrackingIterator(text.data() + text.size(), collector.furthest()),
                            &collector, nlohmann::json::input_format_t::json, /*strict=*/true);
  return out;
}

void write_string(std::string& out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Infinities and NaN have no JSON form and are written as null. Exponents from -5 to 15 are
// written as plain decimals, and others in exponent form, for example 1e+16 or 1.5e-7.
void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest scientific form ("-1.5e+16", "0e+00") gives the digits and the exponent.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view written(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (written.front() == '-') {
    out += '-';
    written.remove_prefix(1);
  }
  std::size_t e = written.find('e');
  std::string digits;
  for (char c : written.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = written.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  // from_chars takes a leading '-' but not '+', which is why the '+' was stripped above.
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent < -5 || exponent > 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  } else if (exponent < 0) {
    // For exponent -3 and digits "15" (from 0.0015), this gives "0." followed by "00" and "15".
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // For 100 ("1e+02"), whole is 3 and digits is "1", giving "100.0". For 1.5, whole is 1, giving
    // "1.5". Zero ("0e+00") becomes "0.0".
    auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
  }
}

}  // namespace platform::json
