#pragma once
// Texts compiled into the program at build time (generated sources, see src/CMakeLists.txt).

#include <string_view>

namespace jorv::embedded {

std::string_view jorv_config_text();  // per program target: the jorv.json it was built with
std::string_view identity_text();
std::string_view capability_template_text();  // the capability the program's windows get

// Page scripts, one per file of page-scripts/.
std::string_view script_host_bridge();
std::string_view script_link_helpers();
std::string_view script_auth_detect();
std::string_view script_frame_link_bridge();
std::string_view script_style_injector();
std::string_view script_find_in_page();
std::string_view script_page_toast();
std::string_view script_page_integration();
std::string_view script_site_styles();
std::string_view script_theme_sync();

}  // namespace jorv::embedded
