# Read by cpack once for each package generator. The .deb holds the
# components `program` and `debian` (see install.cmake); an archive holds the
# install tree as `cmake --install` makes it, which leaves out the `debian`
# component, under one top-level folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program debian)
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
endif()
