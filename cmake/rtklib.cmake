# RTKLIB as Debian ships it: the library from librtklib-dev, the header fetched
# by scripts/setup.sh into the build tree. Every user of the header must see
# exactly the definitions the library was built with, or the structs differ.
set(RTKLIB_HEADER_DIR "${CMAKE_BINARY_DIR}/rtklib-src" CACHE PATH "Folder holding rtklib.h")
if(NOT EXISTS "${RTKLIB_HEADER_DIR}/rtklib.h")
  message(FATAL_ERROR "rtklib.h not found in ${RTKLIB_HEADER_DIR}: run scripts/setup.sh ${CMAKE_BINARY_DIR}")
endif()
find_library(RTKLIB_LIBRARY NAMES RTKLib PATHS /usr/lib /usr/lib/x86_64-linux-gnu REQUIRED)
add_library(rtklib INTERFACE)
target_include_directories(rtklib SYSTEM INTERFACE "${RTKLIB_HEADER_DIR}")
target_compile_definitions(rtklib INTERFACE ENAGLO ENAQZS ENAGAL ENACMP ENAIRN NFREQ=5 NEXOBS=3)
target_link_libraries(rtklib INTERFACE "${RTKLIB_LIBRARY}" m)
