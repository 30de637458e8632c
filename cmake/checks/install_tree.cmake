# Installs the build tree BUILD_DIR below STAGE with the prefix /usr, as a
# package build does, and compares the files there with those that the file
# EXPECTED names, one path below the prefix to a line.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DEXPECTED=install_tree.txt -P install_tree.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${STAGE}/usr ${STAGE}/*)
file(STRINGS ${EXPECTED} expected)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  list(JOIN installed "\n  " installed_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "The install tree holds\n  ${installed_text}\nwhere it should hold\n  ${expected_text}")
endif()
file(GLOB_RECURSE outside LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(FILTER outside EXCLUDE REGEX "^usr/")
if(outside)
  message(FATAL_ERROR "Installed outside the prefix: ${outside}")
endif()
file(REMOVE_RECURSE ${STAGE})
