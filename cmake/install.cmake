# `cmake --install build [--prefix P]`: the program in bin/, its GTK module in lib/jorv-tesmora/
# (the loader finds it from the program's own folder, so any prefix works without a library
# path) with the module's web-process part in web-process/ below it, the desktop entry named after
# the identifier, and the drawn icons in the hicolor theme.
include(GNUInstallDirs)
include("${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake")

if(NOT JORV_IDENTIFIER MATCHES "^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)+$")
  message(FATAL_ERROR "${JORV_IDENTITY}: the identifier \"${JORV_IDENTIFIER}\" cannot name a "
                      "desktop entry (dot-separated letters, digits, _ and -)")
endif()

set(program jorv-tesmora)
set(module_dir "${CMAKE_INSTALL_LIBDIR}/${program}")
install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS jorv_platform_gtk_module LIBRARY DESTINATION "${module_dir}")
install(TARGETS jorv_web_process LIBRARY DESTINATION "${module_dir}/web-process")

file(RELATIVE_PATH module_from_program "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_LIBDIR}/${program}")
target_compile_definitions(jorv_platform_gtk PRIVATE
  JORV_GTK_MODULE_FROM_PROGRAM="${module_from_program}/$<TARGET_FILE_NAME:jorv_platform_gtk_module>")

# The entry's identity values are filled in now; Exec waits for the prefix of the installation.
set(desktop_dir "${CMAKE_BINARY_DIR}/generated/desktop")
set(JORV_DESKTOP_TEMPLATE "${desktop_dir}/${JORV_IDENTIFIER}.desktop.in")
jorv_desktop_string(JORV_DESKTOP_NAME "${JORV_PRODUCT_NAME}")
set(JORV_DESKTOP_EXEC "@JORV_DESKTOP_EXEC@")
configure_file("${CMAKE_SOURCE_DIR}/config/jorv-tesmora.desktop.in" "${JORV_DESKTOP_TEMPLATE}" @ONLY)
install(CODE "
  include(\"${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake\")
  jorv_install_desktop_entry(\"${JORV_DESKTOP_TEMPLATE}\"
    \"${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
    \"${CMAKE_INSTALL_DATADIR}/applications\" \"${desktop_dir}\")
")

install(DIRECTORY "${JORV_ICONS_DIR}/hicolor/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
