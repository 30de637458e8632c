# Renders the manual page INPUT as plain text with CR LF line ends to OUTPUT,
# with mandoc (MANDOC) or else groff (GROFF), for the Windows package.
#   cmake -DMANDOC=... -DGROFF=... -DINPUT=gazconv.1 -DOUTPUT=gazconv.txt -P render_manual.cmake
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tascii ${INPUT} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
else()
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "Could not render ${INPUT}")
endif()
# Drop the overstrikes that make bold and underlined letters ("x BS x", "_ BS x").
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
