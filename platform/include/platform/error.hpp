#pragma once
// The error value that crosses the platform boundary: a kind to branch on and a text for people.

#include <expected>
#include <string>
#include <utility>

namespace platform {

enum class ErrorKind {
  invalid_data,   // a document or value that does not have the expected form
  invalid_input,  // an argument the caller should not have passed
  not_found,
  permission_denied,
  already_exists,
  other,
};

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::string message;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

}  // namespace platform
