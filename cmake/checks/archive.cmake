# Makes the .tar.gz of the build tree BUILD_DIR with CPACK in WORK and checks
# it as whoever unpacks it gets it: every file owned by root:root, whoever
# built it; every relative link of its README (in DOCDIR) leading to a file
# of the archive; and its manual page (in MANDIR) naming the documentation
# below PREFIX, the folder it is unpacked in, not below the prefix that the
# build is configured with, CONFIGURED_PREFIX.
#   cmake -DCPACK=cpack -DBUILD_DIR=... -DWORK=... -DDOCDIR=share/doc/gazconv
#         -DMANDIR=share/man -DCONFIGURED_PREFIX=/usr -P archive.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CPACK} -G TGZ --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
  WORKING_DIRECTORY ${BUILD_DIR} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
file(GLOB archive ${WORK}/*.tar.gz)
list(LENGTH archive count)
if(failed OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no .tar.gz in ${WORK}:\n${log}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tvf ${archive} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
foreach(entry IN LISTS listing)
  # "-rw-r--r--  0 root   root   1076 ..."
  if(NOT entry MATCHES "^[^ ]+ +[0-9]+ root +root ")
    message(FATAL_ERROR "The .tar.gz holds a file that root:root does not own:\n${entry}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${WORK}/unpacked)
file(GLOB top ${WORK}/unpacked/*)
set(docs ${top}/${DOCDIR})
include(${CMAKE_CURRENT_LIST_DIR}/readme_links.cmake)
check_readme_links(${docs} "The README of the .tar.gz" "the archive")

file(READ ${top}/${MANDIR}/man1/gazconv.1 page)
string(FIND "${page}" "PREFIX/${DOCDIR}/examples/" found)
string(FIND "${page}" "${CONFIGURED_PREFIX}/${DOCDIR}" configured)
if(found EQUAL -1 OR NOT configured EQUAL -1)
  message(FATAL_ERROR "The manual page of the .tar.gz does not name the documentation below PREFIX, "
    "the folder the archive is unpacked in, but below ${CONFIGURED_PREFIX}")
endif()
file(REMOVE_RECURSE ${WORK})
