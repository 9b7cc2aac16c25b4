// The permission check every page command passes: a granted call from the configured origin, a
// refused one from another origin, and a command nobody grants.

#include <benchmark/benchmark.h>

#include "app/context.hpp"
#include "app/embedded.hpp"
#include "platform/acl.hpp"

namespace {

// The authority is built on the first call and kept for the rest of the process, so each benchmark
// loop times only the permission check and never the building of the context.
const platform::acl::Authority& authority() {
  static platform::acl::Authority* made = [] {
    auto context = jorv::build_app_context(
        jorv::compiled_assets(), *platform::read_framework_config(jorv::embedded::identity_text()));
    auto* authority = new platform::acl::Authority(context->acl_manifests, context->compiled_grants);
    // A remote capability shaped like the one set-up adds for configured web origins: one origin
    // pattern, the main label and any "jorv-" label, and two permissions.
    platform::acl::Capability remote;
    remote.identifier = "jorv-configured-origins";
    remote.local = false;
    remote.remote_urls = {"https://app.example.com/*"};
    remote.webviews = {"jorv", "jorv-*"};
    remote.permissions = {"allow-set-zoom", "core:window:allow-is-fullscreen"};
    (void)authority->add_capability(remote);
    return authority;
  }();
  return *made;
}

// Each iteration also derives the page origin from the URL, so that parsing is part of the
// measured time; the label is passed both as the webview and as the window label.
void check(benchmark::State& state, const char* command, const char* label, const char* url) {
  const auto& acl = authority();
  for (auto _ : state) {
    auto origin = platform::acl::page_origin(url, "jorv://localhost/");
    benchmark::DoNotOptimize(acl.check(command, label, label, origin));
  }
}

BENCHMARK_CAPTURE(check, granted, "plugin:window|is_fullscreen", "jorv-3",
                  "https://app.example.com/mail/inbox?folder=all#message-42");
// Should be refused: the command is among the granted ones, but the page's origin matches no
// remote URL.
BENCHMARK_CAPTURE(check, other_origin, "set_zoom", "jorv", "https://evil.example.org/page");
// Should be refused: the origin and label match, but no permission in the capability covers
// setting the title.
BENCHMARK_CAPTURE(check, not_granted, "plugin:window|set_title", "jorv",
                  "https://app.example.com/");

}  // namespace

BENCHMARK_MAIN();
