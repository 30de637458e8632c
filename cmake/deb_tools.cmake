# The tools that CPack needs for a .deb that names its dependencies: `file`,
# to tell which installed files are programs, and `dpkg-shlibdeps`, which
# finds the packages of the libraries they link. Without either, CPack would
# fail, or make a .deb with no Depends at all. They are looked for on PATH,
# from where cpack runs them.
#
# Sets OUTPUT to the message that names the missing Debian packages, or to
# "" when both tools are there.
function(gazconv_missing_deb_tools output)
  set(packages "")
  foreach(pair IN ITEMS "file=file" "dpkg-shlibdeps=dpkg-dev")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 tool)
    list(GET pair 1 package)
    find_program(gazconv_tool_${package} ${tool} NO_CACHE
      NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
    if(NOT gazconv_tool_${package})
      list(APPEND packages ${package})
    endif()
  endforeach()
  if(packages)
    list(JOIN packages " " names)
    string(CONCAT text "The .deb needs the programs file and dpkg-shlibdeps on PATH, so that it names the "
      "packages that gazconv depends on (on Debian: apt-get install ${names})")
    set(${output} "${text}" PARENT_SCOPE)
  else()
    set(${output} "" PARENT_SCOPE)
  endif()
endfunction()
