# Writes the list of the program's names that its libraries (the window's,
# the document viewer's) take from it, for the linker's --dynamic-list. The
# program exports these and nothing else: exporting every name would put some
# eleven thousand symbols in its dynamic table, which the loader reads at
# each start and for every lookup.
# Usage: cmake -DNM=nm -DWINDOW=... -DVIEWER=... -DOUT=... -P moduleexports.cmake
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/moduleneeds.cmake)
set(all)
foreach(module ${WINDOW} ${VIEWER})
  module_needed_names(${NM} ${module} needed)
  module_shared_data_names(${NM} ${module} shared)
  list(APPEND all ${needed} ${shared})
endforeach()
list(REMOVE_DUPLICATES all)
list(SORT all)
set(text "{\n")
foreach(name ${all})
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so that an unchanged library relinks nothing.
file(WRITE ${OUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
file(REMOVE ${OUT}.new)
