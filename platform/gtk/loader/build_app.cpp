// platform::build_app for the GTK runtime, in the program itself: the single-instance hand-over
// first, then the GTK module (libjorv-gtk.so) is loaded and builds the application.

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../module.hpp"
#include "platform/notification.hpp"
#include "platform/webview_settings.hpp"
#include "single_instance_claim.hpp"

namespace platform {
namespace {

constexpr const char* kModuleName = "libjorv-gtk.so";

// Beside the program first (a program moved with its module), then where an installation puts
// it relative to the program, then where the build put it.
Result<const gtk::ModuleTable*> load_module() {
  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    candidates.push_back(program.parent_path() / kModuleName);
    candidates.push_back(program.parent_path() / JORV_GTK_MODULE_FROM_PROGRAM);
  }
  candidates.emplace_back(JORV_GTK_MODULE);
  std::string reasons;
  for (const auto& candidate : candidates) {
    if (!std::filesystem::exists(candidate, error)) continue;
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      reasons += std::string(reasons.empty() ? "" : "; ") + ::dlerror();
      continue;
    }
    auto entry = reinterpret_cast<decltype(&jorv_gtk_module)>(::dlsym(handle, "jorv_gtk_module"));
    if (entry) return entry();
    reasons += std::string(reasons.empty() ? "" : "; ") + candidate.string() + " is no GTK module";
  }
  if (reasons.empty()) {
    reasons = std::string(kModuleName) + " is neither beside the program, nor at " +
              JORV_GTK_MODULE_FROM_PROGRAM + " from it, nor at " + JORV_GTK_MODULE;
  }
  return fail(ErrorKind::not_found, "cannot load the GTK runtime: " + reasons);
}

const gtk::ModuleTable* loaded = nullptr;

}  // namespace

Result<App> build_app(AppDefinition definition, AppContext context) {
  std::optional<gtk::ClaimedInstance> claimed;
  for (const Plugin& plugin : definition.plugins) {
    if (!std::holds_alternative<SingleInstancePlugin>(plugin)) continue;
    // A later start hands over here and ends, before GTK or a web view costs it anything.
    auto claim = gtk::claim_single_instance(context.config.identifier);
    if (!claim) return fail(claim.error().kind, "single instance: " + claim.error().message);
    claimed = std::move(*claim);
  }
  auto module = load_module();
  if (!module) {
    if (claimed) {
      ::close(claimed->listen_fd);
      ::close(claimed->lock_fd);
    }
    return std::unexpected(module.error());
  }
  loaded = *module;
  return loaded->build_app(std::move(definition), std::move(context), std::move(claimed));
}

Result<void> set_webview_password_autosave(void* native_webview, bool enabled) {
  if (!loaded) return fail(ErrorKind::other, "the GTK runtime is not loaded");
  return loaded->set_webview_password_autosave(native_webview, enabled);
}

void step_webview_history(void* native_webview, bool back) {
  if (loaded) loaded->step_webview_history(native_webview, back);
}

Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count) {
  if (!loaded) return fail(ErrorKind::other, "the GTK runtime is not loaded");
  return loaded->set_badge_count(window, count);
}

Result<void> NotificationBuilder::show() const {
  if (!loaded) return fail(ErrorKind::other, "the GTK runtime is not loaded");
  return loaded->show_notification(*this);
}

}  // namespace platform
