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

# The names of ours that a library of the program (the window's, the document
# viewer's) takes from the program: its undefined dynamic names without a
# version (Qt's and the C library's carry one). Weak ones (the viewer's maker,
# which the window looks for in itself first) may stay undefined.
function(module_needed_names nm module out)
  execute_process(COMMAND ${nm} -D --undefined-only ${module} OUTPUT_VARIABLE lines RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${module}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${lines}")
  set(names)
  foreach(line ${lines})
    if(line MATCHES "^ *U ([^@ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The data the library defines as one copy per process: the static variables
# of inline functions and the inline and template variables of our headers
# (nm's "u" and "V"). Where the program has the same variable, it must export
# its copy, or the library and the program would each use one of their own
# (a maker the window sets where the core never looks).
function(module_shared_data_names nm module out)
  execute_process(COMMAND ${nm} -D --defined-only ${module} OUTPUT_VARIABLE lines RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${module}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${lines}")
  set(names)
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-f]* [uV] ([^@ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
