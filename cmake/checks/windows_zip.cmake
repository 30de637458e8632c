# Makes the Windows .zip of the build tree BUILD_DIR with CPACK in WORK and
# checks it as a Windows user gets it: the files it holds, CR LF at the end of
# every line of its text files, the exit status as %ERRORLEVEL% shows it and
# no POSIX path or status in its documents, no line over 80 characters in
# README.txt, the wait after a double click told in the manual, and the
# version resource of
# gazconv.exe, read back by WINDRES, with VERSION.
#   cmake -DCPACK=cpack -DBUILD_DIR=... -DWORK=... -DVERSION=1.3.0 -DWINDRES=... -P windows_zip.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
  WORKING_DIRECTORY ${BUILD_DIR} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
set(folder gazconv-${VERSION}-win32)
set(zip ${WORK}/${folder}.zip)
if(failed OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip}:\n${log}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
list(FILTER listing EXCLUDE REGEX "/$")
list(SORT listing)
set(expected CHANGELOG.txt LICENSE.txt README.txt examples/lushgaz.txt examples/planet10.gaz gazconv-import.exe
  gazconv-import.txt gazconv.exe gazconv.txt)
list(TRANSFORM expected PREPEND ${folder}/)
if(failed OR NOT listing STREQUAL expected)
  message(FATAL_ERROR "The .zip holds\n  ${listing}\nwhere it should hold\n  ${expected}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked)
set(unpacked ${WORK}/unpacked/${folder})

# file(READ) drops CR bytes, so the bytes are looked at in hexadecimal, one
# "xx " to a byte: an LF must follow a CR, and the text end in CR LF.
foreach(name README.txt LICENSE.txt CHANGELOG.txt gazconv.txt gazconv-import.txt)
  file(READ ${unpacked}/${name} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  if(NOT bytes MATCHES "0d 0a $" OR bytes MATCHES "^0a " OR bytes MATCHES "([^0].|0[^d]) 0a ")
    message(FATAL_ERROR "${name} has a line that does not end in CR LF")
  endif()
endforeach()

file(READ ${unpacked}/README.txt readme)
file(READ ${unpacked}/gazconv.txt manual)
if(NOT readme MATCHES "%ERRORLEVEL%")
  message(FATAL_ERROR "README.txt does not name %ERRORLEVEL%")
endif()
if(NOT manual MATCHES "\n *-1  *The run failed")
  message(FATAL_ERROR "gazconv.txt does not give the exit status -1")
endif()
if(NOT manual MATCHES "Press any key to close this window")
  message(FATAL_ERROR "gazconv.txt does not tell of the wait after a double click")
endif()
foreach(name README.txt gazconv.txt)
  file(READ ${unpacked}/${name} text)
  if(text MATCHES "/usr/|255")
    message(FATAL_ERROR "${name} names a POSIX path or the status 255")
  endif()
endforeach()
# Lines that fit a console or an editor 80 columns wide. (The manual shows
# a line of lushgaz.txt as it is, too wide to wrap.)
file(STRINGS ${unpacked}/README.txt long_lines LENGTH_MINIMUM 81)
if(long_lines)
  message(FATAL_ERROR "README.txt has lines of more than 80 characters: ${long_lines}")
endif()

# Every message of the program is told of in both documents (the blanks of a
# wrapped line taken as one): those of a run, from conversion_run.h, and the
# Windows layer's own, from windows_files.h. A folder named lushgaz.txt is
# told of under the message that the program gives for it, "Couldn't open",
# not under "Couldn't read". (A ";" in a message stands as <semicolon> in the
# list of them.)
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(messages "")
foreach(header conversion_run.h windows_files.h)
  file(READ ${source_dir}/src/${header} code)
  string(REPLACE ";" "<semicolon>" code "${code}")
  string(REGEX MATCHALL "_MESSAGE(\\[\\])? = \"[^\"]*\"" found "${code}")
  foreach(line IN LISTS found)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\"$" "\\1" message "${line}")
    string(STRIP "${message}" message)
    list(APPEND messages "${message}")
  endforeach()
endforeach()
list(LENGTH messages count)
if(count LESS 10)
  message(FATAL_ERROR "Only ${count} messages found in the sources: ${messages}")
endif()
foreach(name README.txt gazconv.txt)
  file(READ ${unpacked}/${name} text)
  string(REGEX REPLACE "[ \r\n]+" " " flat "${text}")
  foreach(message IN LISTS messages)
    string(REPLACE "<semicolon>" ";" message "${message}")
    string(FIND "${flat}" "${message}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name} does not give the message \"${message}\"")
    endif()
  endforeach()
  string(FIND "${flat}" ".old" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} does not name the old file's .old")
  endif()
  string(FIND "${flat}" "Couldn't open lushgaz.txt" open_at)
  string(FIND "${flat}" "Couldn't read lushgaz.txt" read_at)
  string(FIND "${flat}" "Too many features in lushgaz.txt" many_at)
  math(EXPR open_length "${read_at} - ${open_at}")
  math(EXPR read_length "${many_at} - ${read_at}")
  string(SUBSTRING "${flat}" ${open_at} ${open_length} opening)
  string(SUBSTRING "${flat}" ${read_at} ${read_length} reading)
  if(NOT opening MATCHES "is a folder" OR reading MATCHES "folder")
    message(FATAL_ERROR "${name} does not give a folder named lushgaz.txt under \"Couldn't open lushgaz.txt\" alone")
  endif()
endforeach()

if(NOT WINDRES)
  message("Skipped: no check of the version resource, as no windres is here")
  return()
endif()
execute_process(COMMAND ${WINDRES} -i ${unpacked}/gazconv.exe -O rc OUTPUT_VARIABLE resource RESULT_VARIABLE failed)
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
foreach(line
    "FILEVERSION ${major}, ${minor}, ${patch}, 0" "PRODUCTVERSION ${major}, ${minor}, ${patch}, 0"
    "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
    "VALUE \"FileDescription\", \"Converts " "VALUE \"LegalCopyright\", \"Copyright (c) " "MIT licence")
  string(FIND "${resource}" "${line}" found)
  if(failed OR found EQUAL -1)
    message(FATAL_ERROR "The version resource of gazconv.exe lacks: ${line}\n${resource}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
