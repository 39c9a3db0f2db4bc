# Fails the program's build when one of its libraries needs a name of ours
# that it will not find: the window's library looks in the program, the
# document viewer's (loaded later, by the window) in the program and the
# window's library. A missing name would make the library fail to load at
# the first window or viewer, long after the build. Our names are
# unversioned; Qt's and the C library's carry a version and are left out.
# Usage: cmake -DNM=nm -DPROGRAM=... -DWINDOW=... -DVIEWER=... -P modulelinkcheck.cmake
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/moduleneeds.cmake)
dynamic_names(${NM} --defined-only ${PROGRAM} exported)
# Names without a version that the libraries they link define are not ours
# to export: RTKLIB's, and in a sanitized build the interceptors of the
# sanitizer runtimes (memcpy, operator new).
foreach(module ${WINDOW} ${VIEWER})
  execute_process(COMMAND ldd ${module} OUTPUT_VARIABLE linked RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    continue()
  endif()
  string(REGEX MATCHALL "=> [^ ]*lib(RTKLib|a|ub|t|l)[^ ]*\\.so[^ ]*" libraries "${linked}")
  foreach(library ${libraries})
    string(REGEX REPLACE "^=> " "" library "${library}")
    if(NOT library MATCHES "/lib(RTKLib[^/]*|(a|ub|t|l)san[^/]*)$")
      continue()
    endif()
    dynamic_names(${NM} --defined-only ${library} provided)
    foreach(name ${provided})
      string(REGEX REPLACE "@.*$" "" name "${name}")
      list(APPEND exported "${name}")
    endforeach()
  endforeach()
endforeach()
function(check_module module label)
  module_needed_names(${NM} ${module} needed)
  set(missing)
  foreach(name ${needed})
    if(NOT name IN_LIST exported)
      list(APPEND missing "${name}")
    endif()
  endforeach()
  if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "${label} needs names it will not find:\n  ${missing}")
  endif()
endfunction()
check_module(${WINDOW} "The window's library")
dynamic_names(${NM} --defined-only ${WINDOW} window_names)
list(APPEND exported ${window_names})
check_module(${VIEWER} "The document viewer's library")
