# The install tree. On Linux and other Unix systems, below the prefix:
#   bin/gazconv
#   share/man/man1/gazconv.1
#   share/doc/gazconv/   README.md, LICENSE, CHANGELOG.md, examples/
# On Windows one flat folder: gazconv.exe, the documents, the manual page as
# plain text (gazconv.txt) and examples/.
#
# Components: `program` (the program, the README and the example), `docs`
# (the manual page, the licence and the changelog as they are), and, only for
# the Debian package and left out of a plain install, `debian` (the same
# documents in Debian's form); see packaging.cmake.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/man/gazconv.1.in ${PROJECT_BINARY_DIR}/gazconv.1 @ONLY)

if(WIN32)
  set(gazconv_bin_dir .)
  set(gazconv_doc_dir .)
else()
  set(gazconv_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(gazconv_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS gazconv RUNTIME DESTINATION ${gazconv_bin_dir} COMPONENT program)
install(FILES README.md DESTINATION ${gazconv_doc_dir} COMPONENT program)
install(FILES examples/lushgaz.txt examples/planet10.gaz DESTINATION ${gazconv_doc_dir}/examples COMPONENT program)
install(FILES LICENSE CHANGELOG.md DESTINATION ${gazconv_doc_dir} COMPONENT docs)

if(WIN32)
  # The manual page as plain text, rendered on the build machine.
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
