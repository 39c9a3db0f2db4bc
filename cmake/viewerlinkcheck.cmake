# Fails the program's build when the document viewer's library needs a name
# of ours that the program does not export: the library would then fail to
# load on the first viewer, long after the build. The library's own names are
# unversioned; Qt's and the C library's carry a version and are left out.
# Usage: cmake -DNM=nm -DPROGRAM=... -DVIEWER=... -P viewerlinkcheck.cmake
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/viewerneeds.cmake)
viewer_needed_names(${NM} ${VIEWER} needed)
dynamic_names(${NM} --defined-only ${PROGRAM} exported)
# A sanitized build links both against the sanitizer runtimes, whose
# interceptors define C and C++ runtime names (memcpy, operator new) without a
# version; those are the runtime's, not ours.
execute_process(COMMAND ldd ${VIEWER} OUTPUT_VARIABLE linked RESULT_VARIABLE rc3)
if(rc3 EQUAL 0)
  string(REGEX MATCHALL "=> [^ ]*lib(a|ub|t|l)san[^ ]*\\.so[^ ]*" runtimes "${linked}")
  foreach(runtime ${runtimes})
    string(REGEX REPLACE "^=> " "" runtime "${runtime}")
    dynamic_names(${NM} --defined-only ${runtime} provided)
    foreach(name ${provided})
      string(REGEX REPLACE "@.*$" "" name "${name}")
      list(APPEND exported "${name}")
    endforeach()
  endforeach()
endif()
set(missing)
foreach(name ${needed})
  if(NOT name IN_LIST exported)
    list(APPEND missing "${name}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "The document viewer's library needs names the program does not export:\n  ${missing}")
endif()
