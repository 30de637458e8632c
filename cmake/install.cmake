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

# Configures the manual page for PLATFORM (POSIX or WINDOWS) as OUTPUT. A line
# of the page that starts with @POSIX@ or @WINDOWS@ is kept, without that
# mark, only in the page for that platform; the installed page names the
# paths below the install prefix that the build is configured with.
function(gazconv_configure_manual platform output)
  set(input ${PROJECT_SOURCE_DIR}/man/gazconv.1.in)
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
  set(gazconv_readme README.md)
  set(gazconv_documents LICENSE CHANGELOG.md)
endif()

install(TARGETS gazconv RUNTIME DESTINATION ${gazconv_bin_dir} COMPONENT program)
install(FILES ${gazconv_readme} DESTINATION ${gazconv_doc_dir} COMPONENT program)
install(FILES examples/lushgaz.txt examples/planet10.gaz DESTINATION ${gazconv_doc_dir}/examples COMPONENT program)
install(FILES ${gazconv_documents} DESTINATION ${gazconv_doc_dir} COMPONENT docs)

if(WIN32)
  # The manual page as plain text with CR LF line ends, rendered on the build machine.
  find_program(GAZCONV_MANDOC mandoc)
  find_program(GAZCONV_GROFF groff)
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
  install(FILES ${PROJECT_BINARY_DIR}/gazconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)
endif()
