# The packages, through CPack: each build makes one release file
# (tools/release.sh): the Windows build its ZIP, the static build its Linux
# tarball, any other its Debian package. Archives take their times from
# SOURCE_DATE_EPOCH. The package's members are root's; the tarball's are
# whoever runs CPack, which the release makes root where the machine
# allows it.

set(RECORD_MAINTAINER "" CACHE STRING
    "Maintainer named in the Debian package, where not the project's contact (packagers set their own)")
# Empty, the contact of this configure: a default kept in the cache would
# keep a holder that LICENSE no longer names.
set(maintainer "${RECORD_MAINTAINER}")
if(maintainer STREQUAL "")
  set(maintainer "${RECORD_CONTACT}")
endif()

set(CPACK_PACKAGE_NAME record)
set(CPACK_PACKAGE_VENDOR "${RECORD_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "record asks, one prompt at a time, for a number, a name, an age, a\n"
    "height and a weight, read from standard input, then prints them back\n"
    "in a fixed report on standard output. It reads any input, however\n"
    "long or malformed, in constant memory.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
# Without dpkg, which the package needs, CPack's own name.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # dpkg-shlibdeps finds the target's C library only where the cross
  # compiler's packages put it: lib, and lib64 where there is one, as
  # mips64el's loader, which record needs by name, lies there.
  set(CPACK_RECORD_CROSS_LIBRARY_DIRS "${CMAKE_FIND_ROOT_PATH}/lib")
  if(IS_DIRECTORY "${CMAKE_FIND_ROOT_PATH}/lib64")
    list(APPEND CPACK_RECORD_CROSS_LIBRARY_DIRS "${CMAKE_FIND_ROOT_PATH}/lib64")
  endif()
  set(CPACK_RECORD_BINARY "${PROJECT_BINARY_DIR}/record")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cross_deb_depends.cmake")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  record_release_name(windows zip)
  string(REGEX REPLACE "\\.zip$" "" CPACK_PACKAGE_FILE_NAME "${zip}")
elseif(RECORD_STATIC)
  set(CPACK_GENERATOR TGZ)
  record_release_name(linux tarball)
  string(REGEX REPLACE "\\.tar\\.gz$" "" CPACK_PACKAGE_FILE_NAME "${tarball}")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL linux_folder)
  set(CPACK_ARCHIVE_LINUX_FOLDER_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  # The architecture, which CPack would ask dpkg for itself, is needed
  # for the name (a cross toolchain sets it).
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE dpkg_failed)
  endif()
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    record_release_name(deb CPACK_DEBIAN_FILE_NAME)
  endif()
endif()
include(CPack)
