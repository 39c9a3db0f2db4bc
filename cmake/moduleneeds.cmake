# The lines nm prints for a shared object's dynamic symbol table (`which`:
# --defined-only or --undefined-only).
function(dynamic_lines nm which file out)
  execute_process(COMMAND ${nm} -D ${which} ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The names of those lines whose symbol type matches `types` (a regular
# expression), and only those without a version unless `versioned` is set
# (then a versioned name keeps its "@VERSION").
function(dynamic_names_of nm which file types versioned out)
  dynamic_lines(${nm} ${which} ${file} lines)
  set(names)
  foreach(line ${lines})
    if(versioned AND line MATCHES "^[0-9a-f ]* (${types}) ([^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_2}")
    elseif(NOT versioned AND line MATCHES "^[0-9a-f ]* (${types}) ([^@ ]+)$")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Every name in a shared object's dynamic symbol table of the kind `which`
# asks for; a versioned name keeps its "@VERSION".
function(dynamic_names nm which file out)
  dynamic_names_of(${nm} ${which} ${file} "[A-Za-z]" TRUE names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The names of ours that a library of the program (the window's, the document
# viewer's) takes from the program: its undefined dynamic names without a
# version (Qt's and the C library's carry one). Weak ones (the viewer's maker,
# which the window looks for in itself first) may stay undefined.
function(module_needed_names nm module out)
  dynamic_names_of(${nm} --undefined-only ${module} "U" FALSE names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The data the library defines as one copy per process: the static variables
# of inline functions and the inline and template variables of our headers
# (nm's "u" and "V"). Where the program has the same variable, it must export
# its copy, or the library and the program would each use one of their own
# (a maker the window sets where the core never looks).
function(module_shared_data_names nm module out)
  dynamic_names_of(${nm} --defined-only ${module} "[uV]" FALSE names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
