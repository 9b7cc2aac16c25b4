// Reading and writing the page bridge's records. The two argument records share one reader over
// a table of their fields; their own functions only name the record.

#include "app/invoke/params.hpp"

#include <array>
#include <span>

namespace jorv {
namespace {

using nlohmann::json;
using platform::CommandArgs;

// One member of a record: its JSON key, and whether a reader refuses the record when it is absent.
struct Field {
  std::string_view key;
  bool required;
};

// The order here is the struct's member order: it sets the array form's positions and the indexes
// the *_from builders read.
constexpr std::array<Field, 4> kNotificationFields = {
    {{"id", true}, {"title", true}, {"body", true}, {"icon", true}}};
// Only url and filename are required; the other three may be missing or null and then stay empty.
constexpr std::array<Field, 5> kDownloadFields = {{{"url", true},
                                                   {"filename", true},
                                                   {"language", false},
                                                   {"user_agent", false},
                                                   {"page_url", false}}};

// Linear search; an unknown key gives fields.size(), for example 5 for the download table, which
// callers treat as no field.
std::size_t key_index(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return i;
  }
  return fields.size();
}

// One field's value: a required text must be a string; an optional one may be null too.
platform::RecordResult<std::optional<std::string>> read_field(const Field& field,
                                                              const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // For an optional field, null and a missing member end alike: both leave an empty optional.
  if (!field.required && value.is_null()) return std::optional<std::string>();
  return std::unexpected(CommandArgs::invalid_type(value, "a string"));
}

using Values = std::vector<std::optional<std::string>>;

platform::RecordResult<Values> read_object(std::span<const Field> fields, const json& object) {
  Values values(fields.size());
  std::vector<bool> seen(fields.size(), false);
  // Members are taken in the object's order, so a type error in any known member is reported
  // before a missing required one.
  for (const auto& [key, value] : object.items()) {
    std::size_t index = key_index(fields, key);
    // Unknown members are skipped without being read, whatever their type.
    if (index == fields.size()) continue;
    auto read = read_field(fields[index], value);
    if (!read) return std::unexpected(read.error());
    values[index] = std::move(*read);
    seen[index] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return values;
}

platform::RecordResult<Values> read_array(std::span<const Field> fields, const json& array,
                                          std::string_view description) {
  std::string expectation =
      std::string(description) + " with " + std::to_string(fields.size()) + " elements";
  // The array must match the table exactly, trailing optionals included: four elements for a
  // download give "invalid length 4, expected struct DownloadFileParams with 5 elements".
  if (array.size() != fields.size()) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected " +
                           expectation);
  }
  Values values(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto read = read_field(fields[i], array[i]);
    if (!read) return std::unexpected(read.error());
    values[i] = std::move(*read);
  }
  return values;
}

// Every notification field is required, so after a successful read all four values are set before
// they are dereferenced.
NotificationParams notification_from(Values values) {
  return {std::move(*values[0]), std::move(*values[1]), std::move(*values[2]),
          std::move(*values[3])};
}

// Only the first two are dereferenced; being required, they are set after a successful read, while
// the last three pass on as optionals.
DownloadFileParams download_from(Values values) {
  return {std::move(*values[0]), std::move(*values[1]), std::move(values[2]),
          std::move(values[3]), std::move(values[4])};
}

template <class Record>
platform::RecordResult<Record> deserialize(const json& value, std::span<const Field> fields,
                                           const std::string& description,
                                           Record (*make)(Values)) {
  // Picks the form by JSON kind; a string, number or null is refused with the record's description
  // as the expected type.
  platform::RecordResult<Values> values =
      value.is_object()  ? read_object(fields, value)
      : value.is_array() ? read_array(fields, value, description)
                         : std::unexpected(CommandArgs::invalid_type(value, description));
  if (!values) return std::unexpected(values.error());
  // make must belong to the same table as fields, since it reads the values by position.
  return make(std::move(*values));
}

}  // namespace

std::size_t notification_params_key_index(std::string_view key) {
  return key_index(kNotificationFields, key);
}
// The expected type named in array-length errors and in type errors for the whole value.
std::string describe_notification_params() { return "struct NotificationParams"; }

platform::RecordResult<NotificationParams> read_notification_params(const json& object) {
  auto values = read_object(kNotificationFields, object);
  if (!values) return std::unexpected(values.error());
  return notification_from(std::move(*values));
}
platform::RecordResult<NotificationParams> read_notification_params_array(const json& array) {
  auto values = read_array(kNotificationFields, array, describe_notification_params());
  if (!values) return std::unexpected(values.error());
  return notification_from(std::move(*values));
}
platform::RecordResult<NotificationParams> deserialize_notification_params(const json& value) {
  return deserialize(value, kNotificationFields, describe_notification_params(),
                     notification_from);
}

// Gives a key's table position: "page_url" gives 4 and any unknown key 5.
std::size_t download_file_params_key_index(std::string_view key) {
  return key_index(kDownloadFields, key);
}
std::string describe_download_file_params() { return "struct DownloadFileParams"; }

platform::RecordResult<DownloadFileParams> read_download_file_params(const json& object) {
  auto values = read_object(kDownloadFields, object);
  if (!values) return std::unexpected(values.error());
  return download_from(std::move(*values));
}
platform::RecordResult<DownloadFileParams> read_download_file_params_array(const json& array) {
  auto values = read_array(kDownloadFields, array, describe_download_file_params());
  if (!values) return std::unexpected(values.error());
  return download_from(std::move(*values));
}
platform::RecordResult<DownloadFileParams> deserialize_download_file_params(const json& value) {
  return deserialize(value, kDownloadFields, describe_download_file_params(), download_from);
}

std::string write_notification_outcome(const NotificationOutcome& outcome) {
  // Built by hand in a fixed member order; both members are booleans, so nothing needs escaping:
  // {"nativeClick":false,"suppressed":true}.
  return std::string("{\"nativeClick\":") + (outcome.native_click ? "true" : "false") +
         ",\"suppressed\":" + (outcome.suppressed ? "true" : "false") + "}";
}

}  // namespace jorv
