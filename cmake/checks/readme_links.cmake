# check_readme_links(DOCS WHAT TREE): every relative link of DOCS/README.md
# leads to a file below DOCS; WHAT names the README and TREE the tree it
# lies in, for the message.
function(check_readme_links docs what tree)
  file(READ ${docs}/README.md readme)
  # The target of each link, "](target)", without the bracket, which a list
  # of CMake would take as the start of a group.
  string(REPLACE "](" " LINK(" readme "${readme}")
  string(REGEX MATCHALL " LINK\\([^)]*\\)" links "${readme}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^ LINK\\((.*)\\)$" "\\1" target "${link}")
    if(NOT target MATCHES "^([a-z]+:|#)" AND NOT EXISTS ${docs}/${target})
      message(FATAL_ERROR "${what} links to ${target}, which ${tree} lacks")
    endif()
  endforeach()
endfunction()
