// Strict reading of jorv.json into the configuration records: required fields, defaults, object and
// array forms, and errors that say what is wrong and where.

#include <array>
#include <bitset>
#include <limits>

#include "app/config.hpp"
#include "platform/json.hpp"

namespace jorv {
namespace {

using platform::Result;
using platform::json::Event;
using platform::json::EventKind;

// What an absent field yields. An optional field may be left out of an object, but in the array
// form its element must be there (null for nothing).
enum class Absent { required, defaulted, optional };

class Reader;

// Describes one member of a record: its JSON key, what its absence means, and a function that
// reads its value into the record. The order of a record's fields array is also the element order
// in the array form.
template <class Record>
struct Field {
  std::string_view key;
  Absent absent;
  Result<void> (*read)(Reader&, Record&);
};

// Specialised for each record type with its display name and fields array. The record overload of
// read_value accepts only types that have such a specialisation.
template <class Record>
struct RecordTraits;

// Reads from the event list produced up front by read_events, stepping through it with the index
// next_. path_ holds the route of keys and indexes to the current value, for error messages. Each
// read_value overload consumes one value's events, and the first failure is returned upward
// unchanged.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : text_(text), stream_(platform::json::read_events(text)) {}

  template <class Record>
  Result<Record> read_document() {
    Record record{};
    // The record starts value-initialised, so defaulted fields keep their member initialisers when
    // they are left out.
    if (auto read = read_value(record); !read) return std::unexpected(read.error());
    // Only white space may follow the value; the JSON reader reports anything else.
    if (stream_.syntax_error) return std::unexpected(*stream_.syntax_error);
    return record;
  }

  Result<void> read_value(std::string& out) {
    auto event = next();
    if (!event) return std::unexpected(event.error());
    // The event is consumed even when its kind is wrong. That does no harm, because the error ends
    // reading.
    if ((*event)->kind != EventKind::string) return type_error(**event, "a string");
    out = (*event)->text;
    return {};
  }

  Result<void> read_value(bool& out) {
    auto event = next();
    if (!event) return std::unexpected(event.error());
    if ((*event)->kind != EventKind::boolean) return type_error(**event, "a boolean");
    out = (*event)->boolean;
    return {};
  }

  Result<void> read_value(double& out) {
    auto event = next();
    if (!event) return std::unexpected(event.error());
    switch ((*event)->kind) {
      // Integers are accepted here and converted, so a width of 800 reads the same as 800.0.
      // Unsigned values above 2^53 may be rounded.
      case EventKind::floating: out = (*event)->floating; return {};
      case EventKind::signed_integer:
        out = static_cast<double>((*event)->signed_integer);
        return {};
      case EventKind::unsigned_integer:
        out = static_cast<double>((*event)->unsigned_integer);
        return {};
      default: return type_error(**event, "f64 (a number)");
    }
  }

  Result<void> read_value(std::uint32_t& out) {
    static constexpr std::string_view expected = "u32 (an integer from 0 to 4294967295)";
    auto event = next();
    if (!event) return std::unexpected(event.error());
    const Event& at = **event;
    if (at.kind == EventKind::unsigned_integer) {
      // For example, 4294967296 is refused with its value named, and a negative signed integer
      // such as -1 gets the same wording. Floating values like 100.0 fall through to the type
      // error.
      if (at.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) {
        return fail(at, "invalid value: found integer " + std::to_string(at.unsigned_integer) +
                            ", expected " + std::string(expected));
      }
      out = static_cast<std::uint32_t>(at.unsigned_integer);
      return {};
    }
    if (at.kind == EventKind::signed_integer) {
      if (at.signed_integer < 0) {
        return fail(at, "invalid value: found integer " + std::to_string(at.signed_integer) +
                            ", expected " + std::string(expected));
      }
      out = static_cast<std::uint32_t>(at.signed_integer);
      return {};
    }
    return type_error(at, expected);
  }

  Result<void> read_value(std::optional<std::string>& out) {
    auto event = peek();
    if (!event) return std::unexpected(event.error());
    // Peeking lets a null be consumed here, while a string is left in place for the string
    // overload to consume.
    if ((*event)->kind == EventKind::null_value) {
      ++next_;
      out.reset();
      return {};
    }
    if ((*event)->kind != EventKind::string) return type_error(**event, "a string or null");
    return read_value(out.emplace());
  }

  template <class Record>
  Result<void> read_value(std::vector<Record>& out) {
    auto event = next();
    if (!event) return std::unexpected(event.error());
    if ((*event)->kind != EventKind::begin_array) {
      return type_error(**event, "a list of " + std::string(RecordTraits<Record>::name));
    }
    for (std::size_t index = 0;; ++index) {
      auto element = peek();
      if (!element) return std::unexpected(element.error());
      if ((*element)->kind == EventKind::end_array) {
        ++next_;
        return {};
      }
      // Each element's index is pushed as a path segment such as [0] while it is read. It is
      // popped before any error is returned, so the path stays balanced.
      path_.push_back(std::string("[").append(std::to_string(index)).append("]"));
      auto read = read_value(out.emplace_back());
      path_.pop_back();
      if (!read) return read;
    }
  }

  // A record, in object form (by key) or array form (by position).
  template <class Record>
  requires requires { RecordTraits<Record>::fields; }
  // The opening brace or bracket is consumed here, so read_object and read_array start at the
  // first key or element.
  Result<void> read_value(Record& out) {
    using Traits = RecordTraits<Record>;
    auto event = next();
    if (!event) return std::unexpected(event.error());
    if ((*event)->kind == EventKind::begin_object) return read_object(out, Traits::fields);
    if ((*event)->kind == EventKind::begin_array) return read_array(out, Traits::fields);
    return type_error(**event, Traits::name);
  }

 private:
  template <class Record, std::size_t N>
  Result<void> read_object(Record& out, const std::array<Field<Record>, N>& fields) {
    // seen marks each field read so far and serves both the duplicate check and the missing-field
    // check.
    std::bitset<N> seen;
    for (;;) {
      auto event = next();
      if (!event) return std::unexpected(event.error());
      const Event& at = **event;
      if (at.kind == EventKind::end_object) {
        for (std::size_t i = 0; i < N; ++i) {
          // At the closing brace, the first required field left unread, in declaration order, is
          // reported at the brace's position. Optional and defaulted fields may be absent.
          if (!seen[i] && fields[i].absent == Absent::required) {
            return fail(at, "missing field `" + std::string(fields[i].key) + "`");
          }
        }
        return {};
      }
      std::size_t i = 0;
      while (i < N && fields[i].key != at.text) ++i;
      if (i == N) {
        // A key that names no field: its value is read and thrown away.
        if (auto skipped = skip_value(); !skipped) return skipped;
        continue;
      }
      // A second occurrence of a known key is an error rather than an override.
      if (seen[i]) return fail(at, "duplicate field `" + at.text + "`");
      seen[i] = true;
      if (auto read = read_field(fields[i], out); !read) return read;
    }
  }

  template <class Record, std::size_t N>
  Result<void> read_array(Record& out, const std::array<Field<Record>, N>& fields) {
    for (std::size_t i = 0; i < N; ++i) {
      auto event = peek();
      if (!event) return std::unexpected(event.error());
      if ((*event)->kind == EventKind::end_array) {
        // Fields past the end keep their defaults; the first one without a default is missing.
        for (std::size_t rest = i; rest < N; ++rest) {
          // Example: a WindowConfig array of 16 elements ends at index 16, which is title. Title
          // is optional rather than defaulted, so the error reads invalid length 16 with 28
          // elements expected.
          if (fields[rest].absent != Absent::defaulted) {
            return fail(**event, "invalid length " + std::to_string(rest) + ", expected " +
                                     std::string(RecordTraits<Record>::name) + " with " +
                                     std::to_string(N) + " elements");
          }
        }
        break;
      }
      if (auto read = read_field(fields[i], out); !read) return read;
    }
    // If the loop ended early, this consumes the end_array it stopped at. After all N fields, it
    // checks that no extra element follows.
    auto end = next();
    if (!end) return std::unexpected(end.error());
    if ((*end)->kind != EventKind::end_array) {
      return fail(**end, "trailing element: expected the end of the array after " +
                             std::to_string(N) + " elements (" +
                             std::string(RecordTraits<Record>::name) + ")");
    }
    return {};
  }

  template <class Record>
  Result<void> read_field(const Field<Record>& field, Record& out) {
    // The key is pushed with a leading dot, so fail can join segments into forms like
    // windows[0].zoom.
    path_.push_back(std::string(".").append(field.key));
    auto read = field.read(*this, out);
    path_.pop_back();
    return read;
  }

  Result<void> skip_value() {
    // A scalar is a single event that leaves depth at zero, which ends the loop. An object or
    // array is consumed through its matching close.
    int depth = 0;
    do {
      auto event = next();
      if (!event) return std::unexpected(event.error());
      switch ((*event)->kind) {
        case EventKind::begin_object:
        case EventKind::begin_array: ++depth; break;
        case EventKind::end_object:
        case EventKind::end_array: --depth; break;
        default: break;
      }
    } while (depth > 0);
    return {};
  }

  // The next event, or the syntax error that ended the events.
  Result<const Event*> next() {
    auto event = peek();
    // The index advances only on success, so a failing position is never stepped past.
    if (event) ++next_;
    return event;
  }

  Result<const Event*> peek() const {
    // Past the last event, the result is the stored syntax error if reading stopped on one, and
    // otherwise an end-of-document error.
    if (next_ < stream_.events.size()) return &stream_.events[next_];
    return std::unexpected(stream_.syntax_error.value_or(
        platform::Error{platform::ErrorKind::invalid_data, "unexpected end of the document"}));
  }

  std::unexpected<platform::Error> type_error(const Event& at, std::string_view expected) const {
    return fail(at, "invalid type: found " + describe(at) + ", expected " + std::string(expected));
  }

  std::unexpected<platform::Error> fail(const Event& at, std::string what) const {
    std::string message;
    if (!path_.empty()) {
      for (const std::string& segment : path_) message += segment;
      // The segments are joined and a leading dot is dropped, so .windows, [0], .zoom becomes
      // "windows[0].zoom: " ahead of the message.
      if (message.front() == '.') message.erase(0, 1);
      message += ": ";
    }
    // Line and column are computed from the event's start offset in the original text.
    auto [line, column] = platform::json::position_of(text_, platform::json::start_of(text_, at));
    message += what + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return platform::fail(platform::ErrorKind::invalid_data, std::move(message));
  }

  static std::string describe(const Event& at) {
    switch (at.kind) {
      case EventKind::null_value: return "null";
      case EventKind::boolean: return at.boolean ? "boolean true" : "boolean false";
      case EventKind::signed_integer: return "integer " + std::to_string(at.signed_integer);
      case EventKind::unsigned_integer: return "integer " + std::to_string(at.unsigned_integer);
      case EventKind::floating: return "floating point " + at.text;
      case EventKind::string: {
        std::string shown = "string ";
        // String values are shortened before being written with write_string for the message.
        platform::json::write_string(shown, shorten(at.text));
        return shown;
      }
      case EventKind::begin_object: return "an object";
      case EventKind::begin_array: return "an array";
      default: return "unexpected JSON";
    }
  }

  // Long values are cut for the message, at a character boundary.
  static std::string_view shorten(std::string_view text) {
    constexpr std::size_t limit = 60;
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
  }

  std::string_view text_;
  platform::json::Events stream_;
  std::size_t next_ = 0;
  std::vector<std::string> path_;  // where the value being read sits, for messages
};

// Member is a pointer to member, so the read_value overload chosen is the one for that member's
// type.
template <auto Member, class Record>
Result<void> read_member(Reader& reader, Record& record) {
  return reader.read_value(record.*Member);
}

template <class T>
struct RecordTraits<PlatformSpecific<T>> {
  using R = PlatformSpecific<T>;
  static constexpr std::string_view name = "struct PlatformSpecific";
  // The values for all three systems are required, whatever system the program is built for.
  static constexpr std::array<Field<R>, 3> fields = {{
      {"macos", Absent::required, read_member<&R::macos>},
      {"linux", Absent::required, read_member<&R::linux>},
      {"windows", Absent::required, read_member<&R::windows>},
  }};
};

template <>
struct RecordTraits<WindowConfig> {
  using R = WindowConfig;
  static constexpr std::string_view name = "struct WindowConfig";
  // This order is the element order of the array form. A field marked defaulted keeps its member
  // initialiser when left out, for example zoom at 100.
  static constexpr std::array<Field<R>, 28> fields = {{
      {"url", Absent::required, read_member<&R::url>},
      {"hide_title_bar", Absent::required, read_member<&R::hide_title_bar>},
      {"hide_window_decorations", Absent::defaulted, read_member<&R::hide_window_decorations>},
      {"fullscreen", Absent::required, read_member<&R::fullscreen>},
      {"maximize", Absent::required, read_member<&R::maximize>},
      {"width", Absent::required, read_member<&R::width>},
      {"height", Absent::required, read_member<&R::height>},
      {"resizable", Absent::required, read_member<&R::resizable>},
      {"url_type", Absent::required, read_member<&R::url_type>},
      {"always_on_top", Absent::required, read_member<&R::always_on_top>},
      {"dark_mode", Absent::required, read_member<&R::dark_mode>},
      {"disabled_web_shortcuts", Absent::required, read_member<&R::disabled_web_shortcuts>},
      {"activation_shortcut", Absent::required, read_member<&R::activation_shortcut>},
      {"hide_on_close", Absent::required, read_member<&R::hide_on_close>},
      {"incognito", Absent::required, read_member<&R::incognito>},
      {"password_autosave", Absent::defaulted, read_member<&R::password_autosave>},
      {"title", Absent::optional, read_member<&R::title>},
      {"enable_wasm", Absent::required, read_member<&R::enable_wasm>},
      {"enable_drag_drop", Absent::required, read_member<&R::enable_drag_drop>},
      {"new_window", Absent::defaulted, read_member<&R::new_window>},
      {"start_to_tray", Absent::required, read_member<&R::start_to_tray>},
      {"force_internal_navigation", Absent::defaulted, read_member<&R::force_internal_navigation>},
      {"internal_url_regex", Absent::defaulted, read_member<&R::internal_url_regex>},
      {"enable_find", Absent::defaulted, read_member<&R::enable_find>},
      {"zoom", Absent::defaulted, read_member<&R::zoom>},
      {"min_width", Absent::defaulted, read_member<&R::min_width>},
      {"min_height", Absent::defaulted, read_member<&R::min_height>},
      {"ignore_certificate_errors", Absent::defaulted, read_member<&R::ignore_certificate_errors>},
  }};
};

template <>
struct RecordTraits<JorvConfig> {
  using R = JorvConfig;
  static constexpr std::string_view name = "struct JorvConfig";
  // The window records come from the nested list overload, and each one is read by the
  // WindowConfig rules above.
  static constexpr std::array<Field<R>, 9> fields = {{
      {"windows", Absent::required, read_member<&R::windows>},
      {"user_agent", Absent::required, read_member<&R::user_agent>},
      {"system_tray", Absent::required, read_member<&R::system_tray>},
      {"system_tray_path", Absent::required, read_member<&R::system_tray_path>},
      {"proxy_url", Absent::required, read_member<&R::proxy_url>},
      {"download_dir", Absent::defaulted, read_member<&R::download_dir>},
      {"basic_auth", Absent::defaulted, read_member<&R::basic_auth>},
      {"multi_instance", Absent::defaulted, read_member<&R::multi_instance>},
      {"multi_window", Absent::defaulted, read_member<&R::multi_window>},
  }};
};

}  // namespace

Result<JorvConfig> read_jorv_config(std::string_view text) {
  // Each call builds a fresh Reader over the text, so no reading state is shared between
  // documents.
  return Reader(text).read_document<JorvConfig>();
}

Result<WindowConfig> read_window_config(std::string_view text) {
  return Reader(text).read_document<WindowConfig>();
}

}  // namespace jorv
