# Turns a file into a C++ header at build time, so that scripts the shell gives the page stay
# real .js files in the source tree, and images stay real image files.
#
#   tolvany_embed_text(<target> <header> <variable> <source> [<namespace>])
#
# generates <header> (relative to the target's generated include folder) declaring
# `inline constexpr std::string_view <namespace>::<variable>` with the file's bytes, any bytes
# at all; <namespace> is tolvany::shell::embedded unless given. Run as a script (cmake -P) it
# does the generating itself.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${SOURCE}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${bytes}")
  # Every byte is an escape of exactly two digits, so a digit after one cannot extend it.
  string(REGEX REPLACE "((\\\\x..){40})" "\\1\"\n    \"" escaped "${escaped}")
  file(WRITE "${OUTPUT}.tmp"
       "// Generated from ${SOURCE_NAME}; do not edit.\n"
       "#pragma once\n\n#include <string_view>\n\n"
       "namespace ${NAMESPACE} {\n\n"
       "inline constexpr char ${VARIABLE}Bytes[] =\n    \"${escaped}\";\n"
       "inline constexpr std::string_view ${VARIABLE}{${VARIABLE}Bytes, "
       "sizeof ${VARIABLE}Bytes - 1};\n\n"
       "}  // namespace ${NAMESPACE}\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(tolvany_embed_text target header variable source)
  set(namespace tolvany::shell::embedded)
  if(ARGC GREATER 4)
    set(namespace ${ARGV4})
  endif()
  # This file, also when the function is called from another folder.
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set(generated_dir ${CMAKE_BINARY_DIR}/generated)
  set(output ${generated_dir}/${header})
  get_filename_component(source_path ${source} ABSOLUTE)
  get_filename_component(source_name ${source} NAME)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source_path} -DSOURCE_NAME=${source_name}
            -DOUTPUT=${output} -DVARIABLE=${variable} -DNAMESPACE=${namespace} -P ${script}
    DEPENDS ${source_path} ${script}
    COMMENT "Embedding ${source_name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${generated_dir})
endfunction()
