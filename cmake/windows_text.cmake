# cmake -DINPUT=FILE -DOUTPUT=FILE [-DGROFF=PROGRAM] -P windows_text.cmake
#
# Writes INPUT with CR LF line ends, as Windows' own tools expect. With
# GROFF, INPUT is a manual page, rendered to plain text first, as its
# Windows variant: Windows has no man.
if(GROFF)
  # The manual's Windows text (-rwindows=1); -P-cbou: plain characters, no
  # overstriking for bold or underline.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 ${INPUT}
                  OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
