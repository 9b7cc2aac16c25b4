// The generated application context: a copy of the identity with the platform's tray entry, the
// package information, the icons as raw pixels and the host bridge.

#include "app/context.hpp"

#include "app/embedded.hpp"
#include "icons/icons.hpp"

namespace jorv {

std::map<std::string, std::string> compiled_assets() {
  // Nothing loads local content: every window opens its configured address.
  return {{"/cli.js", "/* local content placeholder: no page of the program loads it */\n"}};
}

platform::acl::Manifest app_acl_manifest() {
  return platform::acl::allow_and_deny_manifest(kCommandNames);
}

platform::Result<platform::AppContext> build_app_context(std::map<std::string, std::string> assets,
                                                         platform::FrameworkConfig identity) {
  platform::AppContext context;

  // The configuration copy: the identity, without the installer keys, plus the platform's own
  // tray entry (the setup hook removes it).
  auto& config = context.config;
  config = std::move(identity);
  auto icon = std::move(config.bundle.icon);
  config.bundle = {};
  config.bundle.icon = std::move(icon);
  config.tray_icon = platform::TrayIconConfig{std::string(kTrayEntryId), "png/quelby_512.png"};

  context.assets = std::move(assets);

  auto version = platform::parse_semver(config.version.value_or("0.0.0"));
  if (!version) return std::unexpected(version.error());
  context.package_info = platform::PackageInfo{
      .name = config.product_name.value_or(config.identifier),
      .version = *version,
      .authors = "jorv",
      .description = "Presents one web application as a small desktop program",
      .short_name = "jorv",
  };

  // Command permissions: the program's own manifest beside the platform's, and the template's
  // capability resolved for local content. The remote application gets its grants from the
  // capability the setup hook adds for the configured origins.
  context.acl_manifests = platform::acl::platform_manifests();
  context.acl_manifests[std::string(platform::acl::app_manifest_key)] = app_acl_manifest();
  context.has_app_acl = true;
  auto capability = platform::acl::read_capability(embedded::capability_template_text());
  if (!capability) return std::unexpected(capability.error());
  auto grants = platform::acl::resolve_capability(context.acl_manifests, *capability);
  if (!grants) return std::unexpected(grants.error());
  context.compiled_grants = std::move(grants->allowed);

  // Icons as raw pixels (no image is decoded at start) and the host bridge.
  context.default_window_icon = platform::Image{embedded::default_window_icon_size,
                                                embedded::default_window_icon_size,
                                                embedded::default_window_icon_rgba()};
  context.page_api_scripts = {std::string(embedded::script_host_bridge())};
  context.program_icon_group = embedded::program_icon_group();
  context.tray_icon = platform::Image{embedded::tray_entry_icon_size, embedded::tray_entry_icon_size,
                                      embedded::tray_entry_icon_rgba()};
  return context;
}

}  // namespace jorv
