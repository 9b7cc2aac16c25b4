#pragma once
// The records that cross the page bridge: the arguments of send_notification and download_file,
// and the answer of send_notification.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/command.hpp"

namespace jorv {

struct NotificationParams {
  std::string id;
  std::string title;
  std::string body;
  std::string icon;
  bool operator==(const NotificationParams&) const = default;
};

struct DownloadFileParams {
  std::string url;
  std::string filename;
  std::optional<std::string> language;
  std::optional<std::string> user_agent;
  std::optional<std::string> page_url;
  bool operator==(const DownloadFileParams&) const = default;
};

struct NotificationOutcome {
  bool native_click = false;
  bool suppressed = false;
};

// Readers: an object (members in any order, unknown ones skipped) or an array of the fields in
// declaration order; any other JSON kind is a type error.
platform::RecordResult<NotificationParams> deserialize_notification_params(const nlohmann::json& value);
platform::RecordResult<NotificationParams> read_notification_params(const nlohmann::json& object);
platform::RecordResult<NotificationParams> read_notification_params_array(const nlohmann::json& array);
std::size_t notification_params_key_index(std::string_view key);
std::string describe_notification_params();

platform::RecordResult<DownloadFileParams> deserialize_download_file_params(const nlohmann::json& value);
platform::RecordResult<DownloadFileParams> read_download_file_params(const nlohmann::json& object);
platform::RecordResult<DownloadFileParams> read_download_file_params_array(const nlohmann::json& array);
std::size_t download_file_params_key_index(std::string_view key);
std::string describe_download_file_params();

// {"nativeClick": …, "suppressed": …}, in that order.
std::string write_notification_outcome(const NotificationOutcome& outcome);

}  // namespace jorv
