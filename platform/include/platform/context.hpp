#pragma once
// The platform's application configuration (read from the identity document) and the context an
// application is built with: identity, package information, icons as raw pixels, page-API scripts.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl.hpp"
#include "platform/error.hpp"

namespace platform {

// Raw pixels: 8 bits per channel, red, green, blue, alpha (not premultiplied), rows top to bottom.
// The bytes are the program's constants; an Image only points at them.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct TrayIconConfig {
  std::string id;
  std::string icon_path;
  bool operator==(const TrayIconConfig&) const = default;
};

struct BundleConfig {
  bool active = false;
  std::vector<std::string> icon;
  std::vector<std::string> resources;
  std::vector<std::string> targets;
  std::optional<std::string> digest_algorithm;
  std::vector<std::string> wix_language;
  std::optional<std::string> wix_template;
  bool operator==(const BundleConfig&) const = default;
};

// The application configuration of the platform. The identity document declares no windows; the
// program builds every window itself.
struct FrameworkConfig {
  std::optional<std::string> product_name;
  std::string identifier;
  std::optional<std::string> version;
  std::optional<std::string> main_binary_name;
  bool global_page_api = false;  // the host bridge in every page
  std::map<std::string, std::string> headers;
  std::optional<std::string> csp;
  std::optional<std::string> frontend_dist;
  BundleConfig bundle;
  std::optional<TrayIconConfig> tray_icon;
  bool operator==(const FrameworkConfig&) const = default;
};

// Reads the identity document: productName, identifier, version, mainBinaryName,
// app.globalPageApi, app.security.{headers,csp}, app.trayIcon.{id,iconPath}, build.frontendDist,
// bundle.{active,icon,resources,targets,windows.{digestAlgorithm,wix.{language,template}}}.
// Unknown keys are refused, so a misspelt setting does not pass unnoticed.
Result<FrameworkConfig> read_framework_config(std::string_view text);

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers, "" for none
  std::string build;  // build metadata, "" for none
  // Precedence ignores build metadata.
  bool operator==(const SemVer& other) const {
    return major == other.major && minor == other.minor && patch == other.patch &&
           pre == other.pre;
  }
};

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-pre][+build], no leading zeros.
Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// The generated application context, built once at start from constants.
struct AppContext {
  FrameworkConfig config;
  std::map<std::string, std::string> assets;  // key "/..." to content
  std::optional<Image> default_window_icon;
  PackageInfo package_info;
  // The host bridge and the plugins' page scripts, registered in the top frame of every web view
  // before the program's own start scripts.
  std::vector<std::string> page_api_scripts;
  std::optional<Image> tray_icon;
  // The program file's icon group (an .ico image list), where the taskbar icon comes from.
  std::span<const std::uint8_t> program_icon_group;
  // Command permissions: every manifest by key (the program's own under "__app-acl__") and the
  // compiled grants, from which the runtime makes its permission authority.
  acl::Manifests acl_manifests;
  acl::Grants compiled_grants;
  bool has_app_acl = false;
};

}  // namespace platform
