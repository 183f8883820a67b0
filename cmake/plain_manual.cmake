# The manual page as plain text with CR LF line ends, for the Windows zip:
#   cmake -DGROFF=groff -DPAGE=arkivate.1 -DOUT=MANUAL.txt -P plain_manual.cmake
# groff -Tascii with -P-cbou: no escape sequences, no overstruck bold or
# underline; 78 columns.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff ${PAGE} (${status}): ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
