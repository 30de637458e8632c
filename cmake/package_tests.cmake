# The checks of what a build installs and ships, as CTest tests labelled
# `package`: `ctest -L package` in any build tree, `ctest --preset package`
# in the package build. They are defined whether or not BUILD_TESTING is on,
# since they need no GoogleTest. A check whose tool is missing here is
# skipped, and says which tool ("Skipped: ...").
enable_testing()
set(gazconv_checks ${PROJECT_SOURCE_DIR}/cmake/checks)

# The install tree, file by file, as `DESTDIR=... cmake --install` makes it
# below /usr. (The Windows folder is checked through its .zip.)
if(NOT WIN32)
  set(gazconv_expected_tree
    "${CMAKE_INSTALL_BINDIR}/gazconv"
    "${CMAKE_INSTALL_DOCDIR}/CHANGELOG.md"
    "${CMAKE_INSTALL_DOCDIR}/LICENSE"
    "${CMAKE_INSTALL_DOCDIR}/README.md"
    "${CMAKE_INSTALL_DOCDIR}/examples/lushgaz.txt"
    "${CMAKE_INSTALL_DOCDIR}/examples/planet10.gaz"
    "${CMAKE_INSTALL_MANDIR}/man1/gazconv.1")
  if(TARGET gazconv-import)
    list(APPEND gazconv_expected_tree "${CMAKE_INSTALL_BINDIR}/gazconv-import"
      "${CMAKE_INSTALL_MANDIR}/man1/gazconv-import.1")
  endif()
  list(JOIN gazconv_expected_tree "\n" gazconv_expected_text)
  file(WRITE ${PROJECT_BINARY_DIR}/package-checks/install_tree.txt "${gazconv_expected_text}\n")
  add_test(NAME Package.InstallTree
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DSTAGE=${PROJECT_BINARY_DIR}/package-checks/stage
            -DEXPECTED=${PROJECT_BINARY_DIR}/package-checks/install_tree.txt
            -DDOCDIR=${CMAKE_INSTALL_DOCDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
            -DCONFIGURED_PREFIX=${CMAKE_INSTALL_PREFIX}
            -P ${gazconv_checks}/install_tree.cmake)

  # The .tar.gz, made afresh by cpack, as whoever unpacks it gets it.
  add_test(NAME Package.Archive
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DWORK=${PROJECT_BINARY_DIR}/package-checks/archive
            -DDOCDIR=${CMAKE_INSTALL_DOCDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
            -DCONFIGURED_PREFIX=${CMAKE_INSTALL_PREFIX}
            -P ${gazconv_checks}/archive.cmake)

  # Statically linked exactly when GAZCONV_STATIC asks for it: the packaged
  # program takes the distribution's libraries and their updates.
  find_program(GAZCONV_READELF NAMES ${CMAKE_READELF} readelf)
  if(GAZCONV_STATIC)
    set(gazconv_linking static)
  else()
    set(gazconv_linking dynamic)
  endif()
  add_test(NAME Package.Linking
    COMMAND ${CMAKE_COMMAND} -DREADELF=${GAZCONV_READELF} -DPROGRAM=$<TARGET_FILE:gazconv>
            -DLINKING=${gazconv_linking} -P ${gazconv_checks}/linking.cmake)
  if(TARGET gazconv-import)
    add_test(NAME Package.ImportLinking
      COMMAND ${CMAKE_COMMAND} -DREADELF=${GAZCONV_READELF} -DPROGRAM=$<TARGET_FILE:gazconv-import>
              -DLINKING=${gazconv_linking} -P ${gazconv_checks}/linking.cmake)
  endif()
endif()

# The Windows .zip, made afresh by cpack.
if(WIN32)
  add_test(NAME Package.WindowsZip
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DWORK=${PROJECT_BINARY_DIR}/package-checks/zip -DVERSION=${PROJECT_VERSION}
            -DWINDRES=${CMAKE_RC_COMPILER} -P ${gazconv_checks}/windows_zip.cmake)
endif()

# The manual page: the version of project(), the paths of the install
# prefix, an entry for the version in the changelog, and no warning from
# mandoc or groff.
if(WIN32)
  set(gazconv_examples_path "")
else()
  set(gazconv_examples_path ${CMAKE_INSTALL_FULL_DOCDIR}/examples/)
endif()
find_program(GAZCONV_LINT_MANDOC mandoc
  NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
find_program(GAZCONV_LINT_GROFF groff
  NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
add_test(NAME Package.Manual
  COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_BINARY_DIR}/gazconv.1
          -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
          -DMANDOC=${GAZCONV_LINT_MANDOC} -DGROFF=${GAZCONV_LINT_GROFF}
          -DEXAMPLES=${gazconv_examples_path}
          -P ${gazconv_checks}/manual.cmake)
if(NOT WIN32)
  # The page for a tree installed or unpacked elsewhere, paths below PREFIX.
  add_test(NAME Package.ManualElsewhere
    COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_BINARY_DIR}/relocated/gazconv.1
            -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
            -DMANDOC=${GAZCONV_LINT_MANDOC} -DGROFF=${GAZCONV_LINT_GROFF}
            -DEXAMPLES=PREFIX/${CMAKE_INSTALL_DOCDIR}/examples/
            -P ${gazconv_checks}/manual.cmake)
endif()

if(TARGET gazconv-import)
  add_test(NAME Package.ImportManual
    COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_BINARY_DIR}/gazconv-import.1
            -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
            -DMANDOC=${GAZCONV_LINT_MANDOC} -DGROFF=${GAZCONV_LINT_GROFF}
            -P ${gazconv_checks}/manual.cmake)
endif()

get_property(gazconv_package_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${gazconv_package_tests} PROPERTIES LABELS package SKIP_REGULAR_EXPRESSION "^Skipped: ")
