// The runtime-independent half of the application interface: handles forward to the backend the
// program is linked with; managed state lives here for every runtime.

#include "platform/app.hpp"

namespace platform {

// ---- Window -------------------------------------------------------------------------------------

Window::Window(std::shared_ptr<detail::WindowBackend> backend) : backend_(std::move(backend)) {}

// Each Window method forwards to its backend with nothing added; that backend decides results and
// failures.
const std::string& Window::label() const { return backend_->label(); }
// The handle wraps whatever the backend returns as its application, so its lifetime follows the
// backend's rules.
AppHandle Window::app() const { return AppHandle(backend_->app()); }
Result<void> Window::show() const { return backend_->show(); }
Result<void> Window::hide() const { return backend_->hide(); }
Result<void> Window::minimize() const { return backend_->minimize(); }
Result<void> Window::unminimize() const { return backend_->unminimize(); }
Result<void> Window::set_focus() const { return backend_->set_focus(); }
Result<void> Window::set_title(const std::string& title) const {
  return backend_->set_title(title);
}
Result<void> Window::follow_page_title() const { return backend_->follow_page_title(); }
Result<void> Window::set_theme(std::optional<Theme> theme) const {
  return backend_->set_theme(theme);
}
Result<void> Window::set_icon(const Image& icon) const { return backend_->set_icon(icon); }
Result<bool> Window::is_visible() const { return backend_->is_visible(); }
Result<bool> Window::is_minimized() const { return backend_->is_minimized(); }
Result<std::uintptr_t> Window::native_handle() const { return backend_->native_handle(); }
Result<Url> Window::url() const { return backend_->url(); }
Result<bool> Window::shows_error_page() const { return backend_->shows_error_page(); }
Result<void> Window::reload() const { return backend_->reload(); }
Result<void> Window::set_zoom(double factor) const { return backend_->set_zoom(factor); }
Result<void> Window::eval(const std::string& script) const { return backend_->eval(script); }
Result<std::vector<Cookie>> Window::cookies(const Url& url) const { return backend_->cookies(url); }
Result<void> Window::with_native_webview(std::function<void(void*)> work) const {
  return backend_->with_native_webview(std::move(work));
}

// ---- AppHandle ----------------------------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<detail::AppBackend> backend) : backend_(std::move(backend)) {}

// The AppHandle methods down to send_large_icon forward to the backend in the same way; handles
// made from the same backend share its windows and state.
std::optional<Window> AppHandle::get_window(std::string_view label) const {
  return backend_->get_window(label);
}
std::vector<Window> AppHandle::windows() const { return backend_->windows(); }
Result<Window> AppHandle::build_window(WindowSettings settings) const {
  return backend_->build_window(std::move(settings));
}
Result<std::optional<double>> AppHandle::primary_monitor_scale() const {
  return backend_->primary_monitor_scale();
}
std::optional<Image> AppHandle::default_window_icon() const {
  return backend_->default_window_icon();
}
Result<std::filesystem::path> AppHandle::config_dir() const { return backend_->config_dir(); }
Result<std::filesystem::path> AppHandle::app_config_dir() const {
  return backend_->app_config_dir();
}
Result<std::filesystem::path> AppHandle::download_dir() const { return backend_->download_dir(); }
Result<std::filesystem::path> AppHandle::home_dir() const { return backend_->home_dir(); }
Result<std::filesystem::path> AppHandle::executable_path() const {
  return backend_->executable_path();
}
void AppHandle::spawn(std::function<void()> task) const { backend_->spawn(std::move(task)); }
void AppHandle::spawn_blocking(std::function<void()> work) const {
  backend_->spawn_blocking(std::move(work));
}
void AppHandle::sleep(std::chrono::milliseconds duration) const { backend_->sleep(duration); }
Result<void> AppHandle::save_window_state(std::uint32_t flags) const {
  return backend_->save_window_state(flags);
}
bool AppHandle::remove_tray_by_id(std::string_view id) const {
  return backend_->remove_tray_by_id(id);
}
void AppHandle::exit(int code) const { backend_->exit(code); }
std::chrono::steady_clock::time_point AppHandle::now() const { return backend_->now(); }
Result<LoadedImage> AppHandle::load_image(const std::filesystem::path& path) const {
  return backend_->load_image(path);
}
Result<void> AppHandle::build_tray(TrayIconSettings settings) const {
  return backend_->build_tray(std::move(settings));
}
Result<void> AppHandle::add_global_shortcut_plugin(GlobalShortcutPlugin plugin) const {
  return backend_->add_global_shortcut_plugin(std::move(plugin));
}
Result<void> AppHandle::register_global_shortcut(const Shortcut& shortcut) const {
  return backend_->register_global_shortcut(shortcut);
}
Result<std::optional<NativeIcon>> AppHandle::extract_large_icon(
    const std::filesystem::path& program) const {
  return backend_->extract_large_icon(program);
}
void AppHandle::send_large_icon(std::uintptr_t native_handle, const NativeIcon& icon) const {
  backend_->send_large_icon(native_handle, icon);
}

// Managed state holds one value per type as shared_ptr<void>, so the backend need not know the
// type; the caller casts it back.
void AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  backend_->put_state(type, std::move(value));
}
std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
  return backend_->get_state(type);
}

// insert_or_assign replaces an earlier value of the same type, while holders of the old pointer
// keep it alive. The mutex lets spawned tasks on other threads read and write state.
void detail::AppBackend::put_state(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mutex_);
  state_.insert_or_assign(type, std::move(value));
}

// nullptr when no value of that type was ever put, which the caller must check before casting.
std::shared_ptr<void> detail::AppBackend::get_state(std::type_index type) {
  std::lock_guard lock(state_mutex_);
  auto found = state_.find(type);
  return found == state_.end() ? nullptr : found->second;
}

// Goes to the authority made by make_authority, which must have run for this backend first.
Result<void> AppHandle::add_capability(const acl::Capability& capability) const {
  return backend_->authority().add_capability(capability);
}

// check gets the label twice, as window label and web view label, and the page's origin worked out
// from page_url against the backend's local content origin.
Result<void> AppHandle::check_command(std::string_view command, std::string_view webview_label,
                                      std::string_view page_url) const {
  // One web view per window here: the window's label is the web view's.
  return backend_->authority().check(
      command, webview_label, webview_label,
      acl::page_origin(page_url, backend_->local_content_origin()));
}

// Built from the context's manifests and compiled grants. authority() dereferences this pointer,
// so each backend must call this before any capability is added or command checked, as MockApp's
// constructor does.
void detail::AppBackend::make_authority(const AppContext& context) {
  authority_ = std::make_unique<acl::Authority>(context.acl_manifests, context.compiled_grants);
}

acl::Authority& detail::AppBackend::authority() { return *authority_; }

// ---- App and AppBuilder -------------------------------------------------------------------------

App::App(std::shared_ptr<detail::AppBackend> backend) : backend_(std::move(backend)) {}
// The handle shares ownership of the backend, so it keeps the backend alive after the App is gone.
AppHandle App::handle() const { return AppHandle(backend_); }
// Hands the event hook to the backend, whose run drives setup and events and returns the exit
// code.
int App::run(RunEventHook on_run_event) { return backend_->run(std::move(on_run_event)); }

// Plugins are appended in call order, which is the order the mock records them; the hooks below
// each replace any hook set before, and every setter returns the builder for chaining.
AppBuilder& AppBuilder::plugin(Plugin plugin) {
  definition_.plugins.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::on_page_load(PageLoadHook hook) {
  definition_.on_page_load = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  definition_.command_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  definition_.setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  definition_.on_window_event = std::move(hook);
  return *this;
}

}  // namespace platform
