# Installs the build tree BUILD_DIR below STAGE with the prefix /usr, as a
# package build does, and compares the files there with those that the file
# EXPECTED names, one path below the prefix to a line. Then the documents
# tell the truth about the tree: every relative link of the installed README
# (in DOCDIR) leads to a file of the tree, and the manual page (in MANDIR)
# names the documentation's paths below /usr where the build is configured
# with the prefix CONFIGURED_PREFIX /usr, and below "PREFIX" elsewhere.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DEXPECTED=install_tree.txt -DDOCDIR=share/doc/gazconv
#         -DMANDIR=share/man -DCONFIGURED_PREFIX=/usr/local -P install_tree.cmake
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

set(docs ${STAGE}/usr/${DOCDIR})
include(${CMAKE_CURRENT_LIST_DIR}/readme_links.cmake)
check_readme_links(${docs} "The installed README" "the install tree")

file(READ ${STAGE}/usr/${MANDIR}/man1/gazconv.1 page)
if(CONFIGURED_PREFIX STREQUAL "/usr")
  set(named "/usr/${DOCDIR}/examples/")
else()
  set(named "PREFIX/${DOCDIR}/examples/")
endif()
string(FIND "${page}" "${named}" found)
if(found EQUAL -1 OR page MATCHES "${CONFIGURED_PREFIX}/${DOCDIR}" AND NOT CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The manual page installed below /usr does not name the documentation as ${named}")
endif()
file(REMOVE_RECURSE ${STAGE})
