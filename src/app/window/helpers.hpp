#pragma once
// Small operations on the program's windows shared by the shell's handlers.

#include <mutex>
#include <optional>

#include "platform/app.hpp"

namespace jorv {

// The large icon taken from the program file: built once on first use, from whichever thread
// comes first, and kept (or its absence kept) for the life of the process.
class TaskbarIconCell {
 public:
  const std::optional<platform::NativeIcon>& get(const platform::AppHandle& app);

 private:
  std::once_flag once_;
  std::optional<platform::NativeIcon> icon_;
};
extern TaskbarIconCell TASKBAR_ICON;

void save_last_url(const platform::AppHandle& app);
void reapply_window_icon(const platform::Window& window);
void reapply_window_icon(const platform::Window& window, TaskbarIconCell& cell);
std::optional<platform::NativeIcon> load_taskbar_icon(const platform::AppHandle& app);
void show_window_if_hidden(const platform::Window& window);
void hide_all_windows(const platform::AppHandle& app);
void show_all_windows(const platform::AppHandle& app);
void toggle_windows(const platform::AppHandle& app);

}  // namespace jorv
