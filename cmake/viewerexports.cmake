# Writes the list of the program's names that the document viewer's library
# takes from it, for the linker's --dynamic-list. The program exports these
# and nothing else: exporting every name would put some eleven thousand
# symbols in its dynamic table, which the loader reads at each start and for
# every lookup, for a library that needs a few dozen.
# Usage: cmake -DNM=nm -DVIEWER=... -DOUT=... -P viewerexports.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${NM} -D --undefined-only ${VIEWER} OUTPUT_VARIABLE needed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm could not read ${VIEWER}")
endif()
string(REGEX MATCHALL "[^\n]+" needed "${needed}")
set(text "{\n")
foreach(line ${needed})
  string(REGEX REPLACE "^.* " "" name "${line}")
  # Versioned names are Qt's and the C library's; these few are the
  # toolchain's own.
  if(name MATCHES "@" OR name MATCHES "^(_ITM_|__gmon_start__|_Jv_RegisterClasses|__cxa_finalize)")
    continue()
  endif()
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so that an unchanged viewer relinks nothing.
file(WRITE ${OUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
file(REMOVE ${OUT}.new)
