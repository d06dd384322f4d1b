# The names of the release's files, as packaging/release-files holds
# them, which tools/release.sh reads for its plan: CPack names each
# package by them (cmake/packages.cmake), and the Windows README names its
# ZIP. README.md, which is read as it stands, not built, names them in
# prose.
#
# record_release_name(KIND VARIABLE): the name of the release's file of
# KIND, as packaging/release-files types it, for this build.
function(record_release_name kind variable)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/release-files line REGEX "^${kind} ")
  if(NOT line MATCHES "^${kind} ([^ ]+)$")
    message(FATAL_ERROR "packaging/release-files: no single line \"${kind} NAME\"")
  endif()
  string(REPLACE VERSION "${PROJECT_VERSION}" name "${CMAKE_MATCH_1}")
  # What a name does not hold (ARCH, CPU) may be unset.
  string(REPLACE ARCH "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" name "${name}")
  string(REPLACE CPU "${RECORD_LINUX_CPU}" name "${name}")
  set(${variable} "${name}" PARENT_SCOPE)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/release-files)
