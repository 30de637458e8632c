# The install tree. On Linux and other Unix systems, below the prefix:
#   bin/gazconv
#   share/man/man1/gazconv.1
#   share/doc/gazconv/   README.md, LICENSE, CHANGELOG.md, examples/
# On Windows one flat folder for Windows users: gazconv.exe, README.txt,
# LICENSE.txt, CHANGELOG.txt and the manual page as plain text (gazconv.txt),
# all with CR LF line ends, and examples/.
#
# Components: `program` (the program, the README and the example), `docs`
# (the manual page, the licence and the changelog), and, only for the Debian
# package and left out of a plain install, `debian` (the same documents in
# Debian's form); see packaging.cmake.
include(GNUInstallDirs)

# Configures the manual page for PLATFORM (POSIX or WINDOWS) as OUTPUT (of
# man/gazconv.1.in, or of the page that gazconv_manual_input names). A line
# of the page that starts with @POSIX@ or @WINDOWS@ is kept, without that
# mark, only in the page for that platform; the installed page names the
# paths below the install prefix that the build is configured with, or, with
# a third argument RELOCATED, the same paths below "PREFIX", the folder that
# holds bin/gazconv, for a tree installed or unpacked anywhere else.
function(gazconv_configure_manual platform output)
  if(ARGV2 STREQUAL "RELOCATED")
    set(CMAKE_INSTALL_FULL_DOCDIR "PREFIX/${CMAKE_INSTALL_DOCDIR}")
    string(CONCAT GAZCONV_PREFIX_NOTE "PREFIX stands for the folder that holds\n.IR ${CMAKE_INSTALL_BINDIR}/gazconv :\n"
      "the one the archive was unpacked in, or the prefix gazconv was installed below.")
  else()
    set(GAZCONV_PREFIX_NOTE ".\\\" The paths are those below the prefix that the build is configured with.")
  endif()
  set(input ${PROJECT_SOURCE_DIR}/man/gazconv.1.in)
  if(gazconv_manual_input)
    set(input ${gazconv_manual_input})
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} text)
  foreach(mark POSIX WINDOWS)
    if(mark STREQUAL platform)
      string(REPLACE "\n@${mark}@" "\n" text "${text}")
    else()
      string(REGEX REPLACE "\n@${mark}@[^\n]*" "" text "${text}")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

# The documents of the sources that the install tree holds, as the README's links name them.
set(gazconv_installed_documents LICENSE CHANGELOG.md examples/lushgaz.txt examples/planet10.gaz)
if(WIN32)
  set(gazconv_bin_dir .)
  set(gazconv_doc_dir .)
  gazconv_configure_manual(WINDOWS ${PROJECT_BINARY_DIR}/gazconv.1)
  # The documents as Windows users read them: .txt, with CR LF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/CHANGELOG.txt @ONLY NEWLINE_STYLE CRLF)
  set(gazconv_readme ${PROJECT_BINARY_DIR}/README.txt)
  set(gazconv_documents ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/CHANGELOG.txt)
else()
  set(gazconv_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(gazconv_doc_dir ${CMAKE_INSTALL_DOCDIR})
  gazconv_configure_manual(POSIX ${PROJECT_BINARY_DIR}/gazconv.1)
  gazconv_configure_manual(POSIX ${PROJECT_BINARY_DIR}/relocated/gazconv.1 RELOCATED)
  # The README as installed: a link to a file that the install tree holds
  # stays, one to a file of the sources alone becomes its name in the
  # sources, so that every link of the installed copy leads somewhere.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${readme}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" text "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
    if(target MATCHES "^([a-z]+:|#)" OR target IN_LIST gazconv_installed_documents)
      continue()
    endif()
    string(FIND "${text}" "${target}" named)
    if(named EQUAL -1)
      string(REPLACE "${link}" "${text} (`${target}` in gazconv's sources)" readme "${readme}")
    else()
      string(REPLACE "${link}" "${text} in gazconv's sources" readme "${readme}")
    endif()
  endforeach()
  set(installed_readme "")
  if(EXISTS ${PROJECT_BINARY_DIR}/installed/README.md)
    file(READ ${PROJECT_BINARY_DIR}/installed/README.md installed_readme)
  endif()
  if(NOT installed_readme STREQUAL readme)
    file(WRITE ${PROJECT_BINARY_DIR}/installed/README.md "${readme}")
  endif()
  set(gazconv_readme ${PROJECT_BINARY_DIR}/installed/README.md)
  set(gazconv_documents LICENSE CHANGELOG.md)
endif()

install(TARGETS gazconv RUNTIME DESTINATION ${gazconv_bin_dir} COMPONENT program)
install(FILES ${gazconv_readme} DESTINATION ${gazconv_doc_dir} COMPONENT program)
install(FILES examples/lushgaz.txt examples/planet10.gaz DESTINATION ${gazconv_doc_dir}/examples COMPONENT program)
install(FILES ${gazconv_documents} DESTINATION ${gazconv_doc_dir} COMPONENT docs)

if(WIN32)
  # The manual page as plain text with CR LF line ends, rendered on the build machine.
  find_program(GAZCONV_MANDOC mandoc
      NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
  find_program(GAZCONV_GROFF groff
      NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
  if(GAZCONV_MANDOC OR GAZCONV_GROFF)
    add_custom_command(OUTPUT gazconv.txt
      COMMAND ${CMAKE_COMMAND} -DMANDOC=${GAZCONV_MANDOC} -DGROFF=${GAZCONV_GROFF}
              -DINPUT=${PROJECT_BINARY_DIR}/gazconv.1 -DOUTPUT=${PROJECT_BINARY_DIR}/gazconv.txt
              -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
      DEPENDS ${PROJECT_BINARY_DIR}/gazconv.1 ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
      VERBATIM)
    add_custom_target(manual-text ALL DEPENDS gazconv.txt)
    install(FILES ${PROJECT_BINARY_DIR}/gazconv.txt DESTINATION . COMPONENT docs)
  else()
    message(WARNING "Neither mandoc nor groff found: the install tree goes without the manual page as text")
  endif()
else()
  # The page that names the paths of the configured prefix where the tree is
  # installed there, the one that names them below PREFIX anywhere else (an
  # archive of cpack among them).
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
      set(gazconv_page \"${PROJECT_BINARY_DIR}/gazconv.1\")
    else()
      set(gazconv_page \"${PROJECT_BINARY_DIR}/relocated/gazconv.1\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE FILES \"\${gazconv_page}\")
    " COMPONENT docs)
endif()

# gazconv-import beside gazconv: bin/gazconv-import and its own manual page,
# share/man/man1/gazconv-import.1 (on Windows gazconv-import.exe and
# gazconv-import.txt in the same folder).
if(TARGET gazconv-import)
  set(gazconv_manual_input ${PROJECT_SOURCE_DIR}/man/gazconv-import.1.in)
  if(WIN32)
    gazconv_configure_manual(WINDOWS ${PROJECT_BINARY_DIR}/gazconv-import.1)
  else()
    gazconv_configure_manual(POSIX ${PROJECT_BINARY_DIR}/gazconv-import.1)
  endif()
  unset(gazconv_manual_input)
  install(TARGETS gazconv-import RUNTIME DESTINATION ${gazconv_bin_dir} COMPONENT program)
  if(WIN32)
    if(GAZCONV_MANDOC OR GAZCONV_GROFF)
      add_custom_command(OUTPUT gazconv-import.txt
        COMMAND ${CMAKE_COMMAND} -DMANDOC=${GAZCONV_MANDOC} -DGROFF=${GAZCONV_GROFF}
                -DINPUT=${PROJECT_BINARY_DIR}/gazconv-import.1 -DOUTPUT=${PROJECT_BINARY_DIR}/gazconv-import.txt
                -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
        DEPENDS ${PROJECT_BINARY_DIR}/gazconv-import.1 ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
        VERBATIM)
      add_custom_target(import-manual-text ALL DEPENDS gazconv-import.txt)
      install(FILES ${PROJECT_BINARY_DIR}/gazconv-import.txt DESTINATION . COMPONENT docs)
    endif()
  else()
    install(FILES ${PROJECT_BINARY_DIR}/gazconv-import.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)
  endif()
endif()
