# record_roff_text(VARIABLE TEXT): TEXT as roff shows it in a no-fill
# block, character for character: a backslash is roff's escape, a hyphen
# would be set as a hyphen rather than the minus sign a terminal shows as
# "-", a quote and a dot that begin a line would begin a request.
#
# cmake -DINPUT=FILE -DOUTPUT=FILE -P roff_text.cmake: the same for the
# text of a file, for the check that renders it back through groff.
function(record_roff_text variable text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "'" "\\(aq" text "${text}")
  string(REGEX REPLACE "(^|\n)\\." "\\1\\\\&." text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  file(READ "${INPUT}" text)
  record_roff_text(text "${text}")
  file(WRITE "${OUTPUT}" "${text}")
endif()
