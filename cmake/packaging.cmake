# Packages made by `cpack` in a build tree: a .tar.gz and a .deb on Linux, a
# .zip on Windows, for Windows users (the documents as .txt with CR LF line
# ends, see install.cmake, and gazconv.exe with a version resource). An archive holds the install tree of install.cmake; the
# .deb holds the components that package_components.cmake picks for it, with
# the documents in Debian's form (a gzipped manual page and changelogs, the
# licence as usr/share/doc/gazconv/copyright, the overrides of the packaging
# checker lintian). Build the .deb from a build without
# GAZCONV_STATIC, with the distribution's compiler and linker flags.
set(GAZCONV_MAINTAINER "gazconv authors <gazconv@example.org>" CACHE STRING
  "Maintainer of the Debian package, \"Name <address>\"")

set(CPACK_PACKAGE_NAME gazconv)
set(CPACK_PACKAGE_VENDOR "the gazconv authors")
set(CPACK_PACKAGE_CONTACT "${GAZCONV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of lunar feature gazetteers to the planet10.gaz format")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "gazconv reads the fixed-column gazetteer of lunar surface features\n"
  "lushgaz.txt in the current directory, orders its features by type and\n"
  "size, and writes them to the compact gazetteer planet10.gaz, with exact\n"
  "number rules that give the same bytes on every platform. It takes no\n"
  "arguments. gazconv-import makes lushgaz.txt from the downloads of the\n"
  "Gazetteer of Planetary Nomenclature: its CSV or its shapefile package.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()

# The .deb is one package of the components that package_components.cmake
# chooses; the archives take the plain install tree.
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The .tar.gz's files owned by root:root, not by whoever built it.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/root_owned_archive.cmake)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_components.cmake)
# Where package_components.cmake finds the time of the last commit.
set(CPACK_GAZCONV_SOURCE_DIR ${PROJECT_SOURCE_DIR})

set(CPACK_DEBIAN_PACKAGE_NAME gazconv)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A .deb without the tools that find its dependencies would have no Depends:
# cpack refuses to make it (package_components.cmake), and a build made for
# the packages (GAZCONV_REQUIRE_DEB_TOOLS, as the package preset sets) stops
# when configuring already.
option(GAZCONV_REQUIRE_DEB_TOOLS "Stop configuring when file or dpkg-shlibdeps, which the .deb needs, is missing" OFF)
include(${PROJECT_SOURCE_DIR}/cmake/deb_tools.cmake)
set(CPACK_GAZCONV_DEB_TOOLS ${PROJECT_SOURCE_DIR}/cmake/deb_tools.cmake)
if(GAZCONV_REQUIRE_DEB_TOOLS AND NOT WIN32)
  gazconv_missing_deb_tools(gazconv_deb_tools_missing)
  if(gazconv_deb_tools_missing)
    message(FATAL_ERROR "${gazconv_deb_tools_missing}. Install them and configure again.")
  endif()
endif()

if(WIN32)
  # gazconv.exe's version resource (Properties > Details): file and product
  # version, description and licence, from project() and LICENSE. It is
  # compiled by the resource compiler alone, without the C++ options.
  if(NOT CMAKE_RC_COMPILER)
    find_program(CMAKE_RC_COMPILER NAMES windres REQUIRED)
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE gazconv_copyright REGEX "^Copyright " LIMIT_COUNT 1)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/gazconv.rc.in ${PROJECT_BINARY_DIR}/gazconv.rc @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/gazconv_rc.o
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${PROJECT_BINARY_DIR}/gazconv.rc -o ${PROJECT_BINARY_DIR}/gazconv_rc.o
    DEPENDS ${PROJECT_BINARY_DIR}/gazconv.rc
    VERBATIM)
  set_source_files_properties(${PROJECT_BINARY_DIR}/gazconv_rc.o PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(gazconv PRIVATE ${PROJECT_BINARY_DIR}/gazconv_rc.o)
else()
  # The documents in Debian's form, built with the program.
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  # The licence text as a field of the copyright file: each line indented by
  # one blank, an empty line as " .".
  string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_dir}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian.in ${debian_dir}/changelog.Debian @ONLY)

  set(gzipped)
  set(gazconv_pages "${PROJECT_BINARY_DIR}/gazconv.1=gazconv.1.gz")
  set(gazconv_gzipped_pages ${debian_dir}/gazconv.1.gz)
  # gazconv-import is built only where zlib is there for the target.
  if(TARGET gazconv-import)
    list(APPEND gazconv_pages "${PROJECT_BINARY_DIR}/gazconv-import.1=gazconv-import.1.gz")
    list(APPEND gazconv_gzipped_pages ${debian_dir}/gazconv-import.1.gz)
  endif()
  foreach(pair IN ITEMS
      ${gazconv_pages}
      "${PROJECT_SOURCE_DIR}/CHANGELOG.md=changelog.gz"
      "${debian_dir}/changelog.Debian=changelog.Debian.gz")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 input)
    list(GET pair 1 output)
    add_custom_command(OUTPUT ${debian_dir}/${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${debian_dir}/${output}
              -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
      DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
      VERBATIM)
    list(APPEND gzipped ${debian_dir}/${output})
  endforeach()
  add_custom_target(debian-documents ALL DEPENDS ${gzipped})

  install(FILES ${gazconv_gzipped_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz ${debian_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME gazconv
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

include(CPack)
