# Compresses INPUT to OUTPUT as Debian wants it: gzip -9, no name, no time.
#   cmake -DINPUT=file -DOUTPUT=file.gz -P gzip_file.cmake
execute_process(COMMAND gzip -9nc ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not compress ${INPUT}")
endif()
