# The program's icons, drawn at build time by config/icons/draw_icons.cpp into
# ${CMAKE_BINARY_DIR}/generated/icons/: icons.cpp (the constants of config/icons/icons.hpp),
# tesmora_256.ico (the icon group file, for the resource script), quelby_512.png, and hicolor/
# (the group's images named after the identifier, as cmake/install.cmake installs them).
# jorv_add_icons(<target>) compiles the constants into <target> and lets it include "icons/icons.hpp".
find_package(ZLIB REQUIRED)

set(JORV_ICONS_DIR "${CMAKE_BINARY_DIR}/generated/icons")

# A host tool; nothing builds it unless a target asks for the icons. Defined here, before the fuzz
# configuration adds its sanitizer options, and cleared of them anyway, so it stays a plain tool.
add_executable(jorv-draw-icons EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/config/icons/draw_icons.cpp")
target_link_libraries(jorv-draw-icons PRIVATE ZLIB::ZLIB)
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options jorv-draw-icons ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "^-fsanitize")
    set_target_properties(jorv-draw-icons PROPERTIES ${property} "${options}")
  endif()
endforeach()

add_custom_command(
  OUTPUT "${JORV_ICONS_DIR}/icons.cpp" "${JORV_ICONS_DIR}/tesmora_256.ico"
         "${JORV_ICONS_DIR}/quelby_512.png"
  COMMAND jorv-draw-icons "${JORV_ICONS_DIR}" "${JORV_IDENTIFIER}"
  DEPENDS jorv-draw-icons
  COMMENT "Drawing the program's icons"
  VERBATIM)
# One rule for every consumer: targets in other folders depend on this one instead of each
# getting a copy of the command.
add_custom_target(jorv_icons DEPENDS "${JORV_ICONS_DIR}/icons.cpp"
                                     "${JORV_ICONS_DIR}/tesmora_256.ico")

function(jorv_add_icons target)
  target_sources(${target} PRIVATE "${JORV_ICONS_DIR}/icons.cpp")
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/config")
  add_dependencies(${target} jorv_icons)
endfunction()
