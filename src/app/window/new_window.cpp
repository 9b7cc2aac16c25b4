// Additional windows: their labels, the ones the user asks for, and the answer to a page's
// request for a window.

#include "app/window/new_window.hpp"

#include <thread>

#include "app/window/builder.hpp"
#include "app/window/helpers.hpp"
#include "platform/process.hpp"

namespace jorv {

namespace {
constexpr std::chrono::seconds kNewWindowFallbackDelay{3};
}  // namespace

std::string next_window_label(const MultiWindowState& state) {
  std::uint32_t number = state.window_counter->fetch_add(1) + 1;
  return "jorv-" + std::to_string(number);
}

void open_new_window(const platform::AppHandle& app) {
  // Nobody waits for the window; the thread ends once the window is built (or not).
  std::thread([app] { new_window_thread(app); }).detach();
}

void new_window_thread(platform::AppHandle app) {
  auto state = app.state<MultiWindowState>();
  if (!state) return;
  std::string label = next_window_label(*state);
  // A build that fails has used its number up; the user simply sees no window.
  auto window = build_window_from_config(app, state->jorv_config, state->framework_config, label);
  if (!window) return;
  app.spawn([window = std::move(*window)] { new_window_fallback_task(window); });
}

void new_window_fallback_task(const platform::Window& window) {
  window.app().sleep(kNewWindowFallbackDelay);
  show_window_if_hidden(window);
}

platform::NewWindowResponse handle_new_window_request(const NewWindowHandlerState& state,
                                                      const platform::Url& url,
                                                      const platform::WindowFeatures& features) {
  // Without new_window, only the blank page a script opens to write into stays in the program.
  if (!state.new_window && !(url.scheme() == "about" && url.pathname() == "blank")) {
    return platform::NewWindowDeny{};
  }
  auto windows = state.app.state<MultiWindowState>();
  if (!windows) {
    platform::write_stderr_line(
        "[Jorv] Failed to open requested window: the window state is not in place");
    return platform::NewWindowDeny{};
  }
  std::string label = next_window_label(*windows);
  auto window = build_window(state.app, state.jorv_config, state.framework_config,
                             WindowBuildOptions{.url = platform::ExternalUrl{url},
                                                .features = features,
                                                .label = label,
                                                .visible = true});
  if (!window) {
    platform::write_stderr_line("[Jorv] Failed to open requested window: " +
                                window.error().message);
    return platform::NewWindowDeny{};
  }
  (void)window->set_title(url.has_host() ? std::string(url.hostname()) : std::string(url.href()));
  // A blank page that its opener writes into says what it is only through its own title.
  if (!url.has_host()) (void)window->follow_page_title();
  reapply_window_icon(*window);
  (void)window->set_focus();
  return platform::NewWindowCreated{window->backend()};
}

}  // namespace jorv
