# The files that install() puts under the prefix, as packaging/files lists
# them: each line there begins with the GNUInstallDirs folder of its kind
# (BINDIR/record is ${CMAKE_INSTALL_BINDIR}/record). The one reader of the
# list: CMakeLists.txt includes this file, and scripts run it to print
# the paths, one to a line, with GNUInstallDirs' defaults or the folders
# given (a relative one lies under the prefix, an absolute one stands):
#
#   cmake [-DCMAKE_INSTALL_MANDIR=DIR ...] -P cmake/installed_files.cmake
set(record_files_list ${CMAKE_CURRENT_LIST_DIR}/../packaging/files)

# In `result`, each listed file's path, in its folder.
function(record_installed_files result)
  file(STRINGS ${record_files_list} lines REGEX "^[^#]")
  set(paths "")
  foreach(line ${lines})
    if(NOT line MATCHES "^([A-Z]+DIR)/(.+)$")
      message(FATAL_ERROR "packaging/files: \"${line}\" does not begin with the folder of its kind (BINDIR/, MANDIR/, DOCDIR/)")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(rest ${CMAKE_MATCH_2})
    if(NOT DEFINED CMAKE_INSTALL_${kind})
      message(FATAL_ERROR "packaging/files: \"${line}\": GNUInstallDirs names no folder ${kind}")
    endif()
    list(APPEND paths "${CMAKE_INSTALL_${kind}}/${rest}")
  endforeach()
  set(${result} ${paths} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # GNUInstallDirs names the documents' folder after the project, and asks
  # the target for the libraries' folder, which no listed file uses.
  set(PROJECT_NAME record)
  set(CMAKE_INSTALL_LIBDIR lib)
  include(GNUInstallDirs)
  record_installed_files(paths)
  list(JOIN paths "\n" lines)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}" COMMAND_ERROR_IS_FATAL ANY)
endif()
