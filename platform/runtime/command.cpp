// Reading a page command's arguments.

#include "platform/command.hpp"

#include <cmath>

namespace platform {
namespace {

// Depth of brackets outside strings; the JSON reader itself would follow any depth.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash inside a string skips the character after it, so an escaped quote such as \"
      // does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
    else if (c == '}' || c == ']') --depth;
  }
  return deepest;
}

// Names a value's JSON type for error messages. Scalars include their dumped text, so 7 gives
// "integer `7`" and strings keep their quotes. Arrays and objects are named without their
// contents.
std::string kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

Result<CommandArgs> CommandArgs::parse(const CommandCall& call) {
  auto refuse = [&](std::string reason) {
    return fail(ErrorKind::invalid_input,
                "invalid args for command " + call.command + ": " + std::move(reason));
  };
  // The size and depth checks run before parsing, so an oversized or deeply nested text is refused
  // without being parsed. The MiB figure in the message is rounded down by integer division.
  if (call.args_json.size() > max_bytes) {
    return refuse("the arguments are larger than " + std::to_string(max_bytes / (1024 * 1024)) +
                  " MiB");
  }
  if (nesting_depth(call.args_json) > max_depth) {
    return refuse("the arguments nest deeper than " + std::to_string(max_depth) + " levels");
  }
  // With exceptions turned off, malformed or empty text becomes a discarded value instead of a
  // throw.
  nlohmann::json object = nlohmann::json::parse(call.args_json, nullptr, false);
  if (object.is_discarded()) return refuse("not a JSON document");
  // A literal null is taken as an empty object, so a command may be sent with no arguments at all.
  if (object.is_null()) object = nlohmann::json::object();
  if (!object.is_object()) return refuse("expected an object, found " + kind_of(object));
  return CommandArgs(call.command, std::move(object));
}

std::string CommandArgs::invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + kind_of(value) + ", expected " + std::string(expected);
}

// Returns a pointer into the held object, or null when the key is absent. The readers below use
// this to tell a missing key from a present null.
const nlohmann::json* CommandArgs::member(std::string_view key) const {
  auto found = object_.find(key);
  return found == object_.end() ? nullptr : &*found;
}

Error CommandArgs::error(std::string_view key, std::string_view reason) const {
  return Error{ErrorKind::invalid_input, "invalid args `" + std::string(key) + "` for command `" +
                                             command_ + "`: " + std::string(reason)};
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return std::unexpected(error(key, "missing required key " + std::string(key)));
  if (!value->is_string()) return std::unexpected(error(key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

// An absent key and an explicit null both give an empty optional. Any other value that is not a
// string is a type error.
Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const nlohmann::json* value = member(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(error(key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

Result<std::optional<std::int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  const nlohmann::json* value = member(key);
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>();
  // A non-negative integer may be held as unsigned, which also passes the integer test, so the
  // unsigned case is checked first. 9223372036854775808 is above INT64_MAX and falls through to
  // the error, as do floating values such as 1.0.
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
  } else if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  return std::unexpected(error(key, invalid_type(*value, "i64")));
}

// Any JSON number is accepted, integers included, and converted to double. Integers beyond 2^53
// may lose precision in the conversion.
Result<double> CommandArgs::number(std::string_view key) const {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return std::unexpected(error(key, "missing required key " + std::string(key)));
  if (!value->is_number()) return std::unexpected(error(key, invalid_type(*value, "f64")));
  return value->get<double>();
}

}  // namespace platform
