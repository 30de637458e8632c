# Checks that the ELF program PROGRAM is linked as LINKING says: `static`
# (no program interpreter) or `dynamic` (one); skipped without readelf.
#   cmake -DREADELF=readelf -DPROGRAM=... -DLINKING=static|dynamic -P linking.cmake
if(NOT READELF)
  message("Skipped: no readelf here")
  return()
endif()
execute_process(COMMAND ${READELF} --program-headers --wide ${PROGRAM}
  OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
if(headers MATCHES "Requesting program interpreter")
  set(found dynamic)
else()
  set(found static)
endif()
if(NOT found STREQUAL LINKING)
  message(FATAL_ERROR "${PROGRAM} is linked ${found}, where it should be linked ${LINKING}")
endif()
