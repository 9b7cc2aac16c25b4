#pragma once
// The arguments of a page command, taken one by one by key as the command asks for them. Every
// error names the key and the command, and is answered to the page before the command runs.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace platform {

// A record reader's own error text ("missing field `icon`"); the argument error wraps it.
template <class T>
using RecordResult = std::expected<T, std::string>;

class CommandArgs {
 public:
  // Reads the call's argument object. Fails on text that is not one JSON object, on arguments
  // larger than `max_bytes` and on nesting deeper than `max_depth`.
  static Result<CommandArgs> parse(const CommandCall& call);

  static constexpr std::size_t max_bytes = 8 * 1024 * 1024;
  static constexpr int max_depth = 64;

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<double> number(std::string_view key) const;

  template <class T>
  Result<T> record(std::string_view key,
                   const std::function<RecordResult<T>(const nlohmann::json&)>& reader) const {
    const nlohmann::json* value = member(key);
    if (value == nullptr) return std::unexpected(error(key, "missing required key " + std::string(key)));
    auto read = reader(*value);
    if (!read) return std::unexpected(error(key, read.error()));
    return std::move(*read);
  }

  // "invalid type: integer `5`, expected a string" and the like.
  static std::string invalid_type(const nlohmann::json& value, std::string_view expected);

 private:
  CommandArgs(std::string command, nlohmann::json object)
      : command_(std::move(command)), object_(std::move(object)) {}
  const nlohmann::json* member(std::string_view key) const;
  Error error(std::string_view key, std::string_view reason) const;

  std::string command_;
  nlohmann::json object_;
};

}  // namespace platform
