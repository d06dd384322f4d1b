# record_packages_of(TOOL VARIABLE): the Debian packages that bring TOOL,
# as tests/helpers/tool-packages names them, for the message where it is
# missing. Looked up where it is installed too: a TOOL with no line there
# stops every configuration that looks it up, not only one that lacks it.
function(record_packages_of tool result)
  set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/helpers/tool-packages)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  file(STRINGS ${map} lines REGEX "^[^# ]")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ ]+" words "${line}")
    list(POP_FRONT words name)
    list(LENGTH words count)
    if(name STREQUAL tool AND count GREATER 0)
      list(JOIN words " " packages)
      set(${result} "${packages}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no package is named for ${tool} in tests/helpers/tool-packages")
endfunction()
