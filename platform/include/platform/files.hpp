#pragma once
// File work with the error kinds the program branches on (not found, permission denied, ...).

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The whole file as UTF-8 text; bytes that are not UTF-8 are an invalid-data error.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// The folder and all missing parents.
Result<void> create_directories(const std::filesystem::path& path);

// Creates the file or replaces its content.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace platform
