# Run by cpack once it has made its packages (CPACK_POST_BUILD_SCRIPTS), with
# their paths in CPACK_PACKAGE_FILES. cpack's archives give each file to the
# user who built them; a .tar.gz is written anew, with every file owned by
# root:root, as Debian's tools make their archives. GNU tar writes it from
# the unpacked tree, in name order, with the modes it had and the time
# SOURCE_DATE_EPOCH (see package_components.cmake), so that two builds of one
# commit still make the same bytes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(work "${package}.unpacked")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND tar -xpzf "${package}" -C "${work}" RESULT_VARIABLE failed)
  if(NOT failed STREQUAL "0")
    message(FATAL_ERROR "Could not unpack ${package} (tar: ${failed})")
  endif()
  file(GLOB top LIST_DIRECTORIES true RELATIVE "${work}" "${work}/*")
  execute_process(
    COMMAND tar --sort=name --owner=root:0 --group=root:0 --format=gnu
            "--mtime=@$ENV{SOURCE_DATE_EPOCH}" -cf - ${top}
    COMMAND gzip -9n
    WORKING_DIRECTORY "${work}" OUTPUT_FILE "${package}.new" RESULTS_VARIABLE failed)
  if(NOT failed STREQUAL "0;0")
    file(REMOVE "${package}.new")
    message(FATAL_ERROR "Could not write ${package} anew with GNU tar and gzip (${failed})")
  endif()
  file(RENAME "${package}.new" "${package}")
  file(REMOVE_RECURSE "${work}")
endforeach()
