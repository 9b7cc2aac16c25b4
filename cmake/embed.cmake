# Compiles a file into the program as a constant text: jorv_embed(<target> <symbol> <file>)
# adds a generated source that defines `std::string_view <symbol>()` in namespace jorv::embedded.
function(jorv_embed target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
