# The command that removes what an install note (packaging/install-for-*)
# installed: rm of the last word of each of its install -D lines, so that
# the note and its removal name the same files. texts.cmake includes this
# file for the Linux tarball's README, and the release stage runs it to
# print the command it tries:
#
#   cmake -DNOTE=packaging/install-for-all-users -P cmake/removal_note.cmake
function(record_removal_note note result)
  file(STRINGS ${note} lines REGEX "^install -D ")
  set(files "")
  foreach(line ${lines})
    string(REGEX REPLACE ".* " "" file "${line}")
    string(APPEND files " ${file}")
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "${note}: no line \"install -D ... FILE\" to remove")
  endif()
  set(${result} "rm${files}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT NOTE)
    message(FATAL_ERROR "usage: cmake -DNOTE=packaging/install-for-WHO -P removal_note.cmake")
  endif()
  record_removal_note(${NOTE} removal)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${removal}")
endif()
