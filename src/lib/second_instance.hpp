#pragma once
// A later start of the program hands over to the running one.

#include "lib/main_window.hpp"

namespace jorv {

void handle_second_instance(const platform::AppHandle& app, const SharedFlag& main_window_shown,
                            bool multi_window);

}  // namespace jorv
