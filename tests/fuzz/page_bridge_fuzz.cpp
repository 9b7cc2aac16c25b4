// A page command as the runtime hands it over: command key, web-view label, page address and the
// argument text, one per line. The permission check, the argument reader and the record readers
// must answer or refuse without crashing, leaking or running away; so must the capability reader
// on the whole input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/embedded.hpp"
#include "app/invoke/params.hpp"
#include "platform/acl.hpp"
#include "platform/command.hpp"

namespace {

const platform::acl::Authority& authority() {
  static platform::acl::Authority* made = [] {
    auto context = jorv::build_app_context(
        jorv::compiled_assets(), *platform::read_framework_config(jorv::embedded::identity_text()));
    if (!context) __builtin_trap();
    auto* authority = new platform::acl::Authority(context->acl_manifests, context->compiled_grants);
    platform::acl::Capability remote;
    remote.identifier = "jorv-configured-origins";
    remote.local = false;
    remote.remote_urls = {"https://app.example.com/*"};
    remote.webviews = {"jorv", "jorv-*"};
    remote.permissions = {"allow-set-zoom", "core:window:allow-close", "notification:default"};
    if (!authority->add_capability(remote)) __builtin_trap();
    return authority;
  }();
  return *made;
}

std::string_view next_line(std::string_view& in) {
  auto nl = in.find('\n');
  std::string_view line = in.substr(0, nl);
  in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view whole(reinterpret_cast<const char*>(data), size);
  std::string_view in = whole;
  std::string command(next_line(in));
  std::string label(next_line(in));
  std::string url(next_line(in));
  (void)authority().check(command, label, label, platform::acl::page_origin(url, "jorv://localhost/"));

  platform::CommandCall call{command, std::string(in), label, {}};
  if (auto args = platform::CommandArgs::parse(call)) {
    (void)args->text("action");
    (void)args->optional_text("label");
    (void)args->optional_integer("count");
    (void)args->number("percent");
    (void)args->record<jorv::NotificationParams>("params", jorv::deserialize_notification_params);
    (void)args->record<jorv::DownloadFileParams>("params", jorv::deserialize_download_file_params);
  }
  (void)platform::acl::read_capability(whole);
  return 0;
}
