#pragma once
// Additional windows "jorv-N" that the user asks for.

#include "platform/app.hpp"

namespace jorv {

// Opens one more window from the first window record.
void open_new_window(const platform::AppHandle& app);

}  // namespace jorv
