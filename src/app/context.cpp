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

platform::Result<platform::AppContext> build_app_context(std::map<std::string, std::string> assets) {
  platform::AppContext context;

  // 1. The configuration copy: the identity, plus the platform's own tray entry (the setup hook
  //    removes it), without the installer keys.
  auto& config = context.config;
  config.product_name = "Tesmora";
  config.main_binary_name = "jorv-tesmora";
  config.version = "1.0.0";
  config.identifier = "com.jorv.a8788be";
  config.tray_icon = platform::TrayIconConfig{std::string(kTrayEntryId), "png/quelby_512.png"};
  config.frontend_dist = "../dist";
  config.bundle.icon = {"png/tesmora_256.ico"};
  config.global_page_api = true;

  // 2. The asset table.
  context.assets = std::move(assets);

  // 3. Package information.
  auto version = platform::parse_semver("1.0.0");
  if (!version) return std::unexpected(version.error());
  context.package_info = platform::PackageInfo{
      .name = "Tesmora",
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


  // 6. Icons as raw pixels (no image is decoded at start) and the host bridge.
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
