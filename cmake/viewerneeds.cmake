# The names in a shared object's dynamic symbol table, as nm lists them:
# `which` is --defined-only or --undefined-only. A versioned name keeps its
# "@VERSION".
function(dynamic_names nm which file out)
  execute_process(COMMAND ${nm} -D ${which} ${file} OUTPUT_VARIABLE lines RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${lines}")
  set(names)
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The names of ours that the document viewer's library takes from the
# program: its undefined dynamic names without a version (Qt's and the C
# library's carry one) and without the toolchain's own few.
function(viewer_needed_names nm viewer out)
  dynamic_names(${nm} --undefined-only ${viewer} undefined)
  set(names)
  foreach(name ${undefined})
    if(name MATCHES "@" OR name MATCHES "^(_ITM_|__gmon_start__|_Jv_RegisterClasses|__cxa_finalize)")
      continue()
    endif()
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
