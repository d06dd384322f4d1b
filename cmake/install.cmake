# Where install() puts each file, in the folders that GNUInstallDirs names
# (a relative one lies under the prefix that install or CPack gives, an
# absolute one stands; either is under DESTDIR): on Linux the program, its
# manual, and the copyright and changelog, as a Debian package holds them.
# The release's Linux tarball and Windows ZIP are one flat folder each.

if(WIN32)
  install(TARGETS record RUNTIME DESTINATION .)
  install(FILES ${windows_texts} DESTINATION .)
  return()
endif()

# A stripped install also drops the compiler's .comment note, as Debian's
# own dh_strip does. The program's path is known only as it installs.
function(record_install_program destination)
  install(TARGETS record RUNTIME DESTINATION ${destination} ${ARGN})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      set(program [[${destination}/record]])
      cmake_path(ABSOLUTE_PATH program BASE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}\" NORMALIZE)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\$ENV{DESTDIR}\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" ${ARGN})
endfunction()

if(RECORD_STATIC)
  # The release's folder for Linux machines without Debian: the program,
  # its manual, the license and the README with the install note, side by
  # side. Only CPack's TGZ takes it (cmake/packages.cmake).
  record_install_program(. COMPONENT linux_folder EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/record.1 LICENSE DESTINATION . COMPONENT linux_folder EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/README-linux.txt DESTINATION . RENAME README
          COMPONENT linux_folder EXCLUDE_FROM_ALL)
endif()

include(GNUInstallDirs)
record_install_program(${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/record.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
