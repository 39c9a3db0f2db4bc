# Writes the list of the program's names that the document viewer's library
# takes from it, for the linker's --dynamic-list. The program exports these
# and nothing else: exporting every name would put some eleven thousand
# symbols in its dynamic table, which the loader reads at each start and for
# every lookup, for a library that needs a few dozen.
# Usage: cmake -DNM=nm -DVIEWER=... -DOUT=... -P viewerexports.cmake
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/viewerneeds.cmake)
viewer_needed_names(${NM} ${VIEWER} needed)
set(text "{\n")
foreach(name ${needed})
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so that an unchanged viewer relinks nothing.
file(WRITE ${OUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
file(REMOVE ${OUT}.new)
