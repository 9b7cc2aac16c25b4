# The desktop entry's values, escaped as desktop entries want them; used when configuring (the
# identity's values) and when installing (Exec, which only then knows the prefix).

# A string value: backslash and the control characters a line cannot hold get escapes.
function(jorv_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Exec for a program path without arguments: a path with a reserved character is quoted, and a
# percent sign is no field code.
function(jorv_desktop_exec out program)
  string(REPLACE "%" "%%" program "${program}")
  if(program MATCHES "[ \t\n\"'\\\\<>~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    set(program "\"${program}\"")
  endif()
  jorv_desktop_string(program "${program}")
  set(${out} "${program}" PARENT_SCOPE)
endfunction()

# At install time: <template> (the configured entry, Exec still open) with the installed
# <program> (relative to the prefix, or absolute) in Exec, installed into <destination>.
function(jorv_install_desktop_entry template program destination scratch)
  get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  if(NOT IS_ABSOLUTE "${program}")
    set(program "${prefix}/${program}")
  endif()
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "${prefix}/${destination}")
  endif()
  jorv_desktop_exec(JORV_DESKTOP_EXEC "${program}")
  # One scratch file per installation, so two installs from one build do not meet.
  string(MD5 key "$ENV{DESTDIR}${prefix}")
  get_filename_component(name "${template}" NAME_WLE)
  configure_file("${template}" "${scratch}/${key}/${name}" @ONLY)
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${scratch}/${key}/${name}")
  file(REMOVE_RECURSE "${scratch}/${key}")
  # file(INSTALL) notes the file in this function's scope; install_manifest.txt is written from
  # the caller's.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
