# Read by cpack once for each package generator. The .deb holds the
# components `program` and `debian` (see install.cmake); an archive holds the
# install tree as `cmake --install` makes it, which leaves out the `debian`
# component, under one top-level folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  # No .deb without the tools that name its dependencies.
  include("${CPACK_GAZCONV_DEB_TOOLS}")
  gazconv_missing_deb_tools(gazconv_deb_tools_missing)
  if(gazconv_deb_tools_missing)
    message(FATAL_ERROR "${gazconv_deb_tools_missing}. Install them and run cpack again.")
  endif()
  set(CPACK_COMPONENTS_ALL program debian)
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
endif()

# Two builds of one commit make the same packages: every file in them takes
# the time SOURCE_DATE_EPOCH, which is, unless set already, the time of the
# last commit, or outside a git checkout the newest time of the sources.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  # safe.directory: the time is read also where another user owns the clone.
  execute_process(COMMAND git -c "safe.directory=${CPACK_GAZCONV_SOURCE_DIR}"
      -C "${CPACK_GAZCONV_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE gazconv_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE gazconv_failed ERROR_QUIET)
  if(NOT gazconv_failed STREQUAL "0" OR NOT gazconv_epoch MATCHES "^[0-9]+$")
    set(gazconv_epoch 0)
    set(gazconv_top "${CPACK_GAZCONV_SOURCE_DIR}")
    file(GLOB_RECURSE gazconv_sources LIST_DIRECTORIES false RELATIVE "${gazconv_top}"
      "${gazconv_top}/src/*" "${gazconv_top}/man/*" "${gazconv_top}/examples/*" "${gazconv_top}/cmake/*")
    foreach(source IN LISTS gazconv_sources ITEMS
        CMakeLists.txt README.md LICENSE CHANGELOG.md)
      file(TIMESTAMP "${gazconv_top}/${source}" time "%s" UTC)
      if(time GREATER gazconv_epoch)
        set(gazconv_epoch ${time})
      endif()
    endforeach()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${gazconv_epoch})
endif()
