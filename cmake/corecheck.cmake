# Refuses a core source that includes a widget, web engine or printing
# header in the module-qualified form (<QtWidgets/QComboBox>, <QtWebEngine...>,
# <QtPrintSupport/...>): the shared Qt include folder would let those build.
# Plain class includes (<QComboBox>) already fail, as the core is compiled
# without those modules' include folders.
#   cmake -DROOT=<source dir> -DDIRS=<folder,...> [-DSTAMP=<file>] -P corecheck.cmake
#   cmake -DROOT=<source dir> -DSELFTEST=ON -DWORK=<scratch dir> -P corecheck.cmake
#     plants such an include in a scratch copy of a core folder and fails
#     unless the check refuses it (and passes a clean one).
cmake_minimum_required(VERSION 3.16)

set(forbidden_include "#[ \t]*include[ \t]*[<\"](QtWidgets|QtWebEngine[A-Za-z]*|QtPrintSupport)([/>\"])")

if(SELFTEST)
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/caster/clean.cpp "#include <QtCore/QString>\n#include <QString>\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DDIRS=caster -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE clean_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT clean_rc EQUAL 0)
    message(FATAL_ERROR "the check refused a core folder without display includes")
  endif()
  foreach(planted "#include <QtWidgets/QComboBox>" "#include <QtWebEngineWidgets/QWebEngineView>"
                  "  #  include \"QtPrintSupport/QPrinter\"" "#include <QtWidgets>")
    file(WRITE ${WORK}/caster/planted.h "#pragma once\n${planted}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DDIRS=caster -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE planted_rc OUTPUT_QUIET ERROR_VARIABLE planted_err)
    if(planted_rc EQUAL 0 OR NOT planted_err MATCHES "caster/planted.h")
      message(FATAL_ERROR "the check let '${planted}' through in a core folder")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${WORK})
  return()
endif()

string(REPLACE "," ";" DIRS "${DIRS}")
set(offenders)
foreach(dir ${DIRS})
  file(GLOB_RECURSE sources ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.c)
  foreach(src ${sources})
    file(STRINGS ${src} hits REGEX "${forbidden_include}")
    foreach(hit ${hits})
      file(RELATIVE_PATH rel ${ROOT} ${src})
      string(STRIP "${hit}" hit)
      list(APPEND offenders "  ${rel}: ${hit}")
    endforeach()
  endforeach()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" offenders "${offenders}")
  message(FATAL_ERROR "The core library (${DIRS}) must not use widgets, web engine or printing; "
                      "move this code to ui/ or put it behind an interface that ui/ implements:\n${offenders}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
