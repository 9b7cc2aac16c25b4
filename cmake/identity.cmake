# The identity document (config/identity.json) as CMake variables, for what the build makes from
# it outside the program: JORV_PRODUCT_NAME (productName) and JORV_IDENTIFIER (identifier).
# Editing the document configures the build again.
set(JORV_IDENTITY "${CMAKE_SOURCE_DIR}/config/identity.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JORV_IDENTITY}")
file(READ "${JORV_IDENTITY}" JORV_IDENTITY_TEXT)

function(jorv_identity_value variable key)
  string(JSON value ERROR_VARIABLE error GET "${JORV_IDENTITY_TEXT}" ${key})
  if(NOT error STREQUAL "NOTFOUND" OR value STREQUAL "")
    message(FATAL_ERROR "${JORV_IDENTITY}: no ${key} (${error})")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

jorv_identity_value(JORV_PRODUCT_NAME productName)
jorv_identity_value(JORV_IDENTIFIER identifier)
