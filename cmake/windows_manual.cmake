# cmake -DINPUT=MANUAL -DOUTPUT=FILE -DGROFF=PROGRAM -P windows_manual.cmake
#
# Renders a manual page to plain text as its Windows variant (Windows has
# no man), with CR LF line ends, as Windows' own tools expect. The other
# Windows texts take their CR LF from configure_file(NEWLINE_STYLE CRLF);
# groff's output is made at build time, so it needs this step.
# -rwindows=1: the manual's Windows text; -P-cbou: plain characters, no
# overstriking for bold or underline.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 ${INPUT}
                OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
