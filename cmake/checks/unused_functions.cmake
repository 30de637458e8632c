# Fails when a function of src/ is linked into no program, SSE2 or portable:
# code that ships but never runs. Builds gazconv (SOURCES) and, where
# IMPORT_SOURCES names them, gazconv-import in WORK, twice (SSE2 and
# portable), unoptimised with a section per function, the sources that both
# hold compiled once for both, and takes the functions of src/ that the
# linker's --gc-sections drops; one that another program or build takes is
# kept by that one. Host GCC and GNU ld.
#   cmake -DSOURCE_DIR=... -DWORK=... -DCXX=... -DSOURCES="src/a.cpp;..."
#         [-DIMPORT_SOURCES="src/b.cpp;..."] -P unused_functions.cmake
cmake_policy(VERSION 3.18)
find_program(NM nm)
if(NOT NM)
  message(FATAL_ERROR "the check needs nm")
endif()
set(dropped_anywhere "")
set(kept_anywhere "")
set(programs gazconv)
set(built gazconv_sections)
if(IMPORT_SOURCES)
  list(APPEND programs gazconv-import)
  list(APPEND built import_sections)
endif()
function(full_paths variable)
  set(paths "")
  foreach(source IN LISTS ARGN)
    list(APPEND paths ${SOURCE_DIR}/${source})
  endforeach()
  set(${variable} "${paths}" PARENT_SCOPE)
endfunction()
full_paths(sources ${SOURCES})
full_paths(import_sources ${IMPORT_SOURCES})
foreach(build IN ITEMS sse2 portable)
  set(dir ${WORK}/${build})
  file(REMOVE_RECURSE ${dir})
  if(build STREQUAL "portable")
    set(portable_paths ON)
  else()
    set(portable_paths OFF)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/unused_functions -B ${dir}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=
            "-DGAZCONV_SOURCES=${sources}" "-DGAZCONV_IMPORT_SOURCES=${import_sources}"
            -DGAZCONV_SOURCE_DIR=${SOURCE_DIR} -DGAZCONV_PORTABLE=${portable_paths}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring the ${build} build failed:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --parallel 4
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the ${build} build failed:\n${output}")
  endif()
  # "removing unused section '.text.NAME' in file '.../src/FILE.cpp.o'", of
  # the functions of namespace gazconv (the library's are not ours to judge),
  # from the link of each program. An inline function's copy (NAME[GROUP])
  # may go from one file while another file's copy stays: what counts is
  # whether a program has it.
  string(REGEX MATCHALL "removing unused section '\\.text\\._Z[^'\\[]*7gazconv[^'\\[]*[^']*' in file '[^']*/src/[^']+\\.cpp\\.o'"
    removed "${output}")
  foreach(line IN LISTS removed)
    string(REGEX REPLACE "^removing unused section '\\.text\\.([^'\\[]+).*$" "\\1" name "${line}")
    list(APPEND dropped_anywhere "${name}")
  endforeach()
  foreach(program IN LISTS built)
    execute_process(COMMAND ${NM} --defined-only ${dir}/${program} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "nm cannot read the ${build} build's ${program}")
    endif()
    string(APPEND kept_anywhere "${symbols}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES dropped_anywhere)
set(dropped_in_both "")
foreach(name IN LISTS dropped_anywhere)
  string(FIND "${kept_anywhere}" " ${name}\n" at)
  if(at EQUAL -1)
    list(APPEND dropped_in_both "${name}")
  endif()
endforeach()
if(dropped_in_both)
  find_program(CXXFILT c++filt)
  list(JOIN dropped_in_both "\n" text)
  if(CXXFILT)
    file(WRITE ${WORK}/dropped.txt "${text}\n")
    execute_process(COMMAND ${CXXFILT} INPUT_FILE ${WORK}/dropped.txt OUTPUT_VARIABLE text)
  endif()
  message(NOTICE "The functions of src/ that neither build runs:\n${text}")
  message(FATAL_ERROR "src/ holds functions that no program runs")
endif()
message("every function of src/ runs in an SSE2 or a portable build of ${programs}")
