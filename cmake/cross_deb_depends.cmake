# Read by CPack for a cross-built package: its dependency on the C library.
# The cross C library ships a shlibs file that names the target's package
# with an architecture qualifier (libc6:arm64); in a package built for that
# architecture the qualifier says nothing, and the plain name is what
# Debian's own packages depend on. CPack's own
# CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS passes the qualifier through
# (libc6:arm64 (>= 2.36)): valid (deb-control(5)), but no package of
# Debian 12 names its own architecture so, and released_deb expects libc6.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_RECORD_CROSS_LIBRARY_DIRS)
  set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  # dpkg-shlibdeps wants a control file to work in; this one names the package alone.
  file(WRITE "${work}/debian/control" "Source: record\n\nPackage: record\nArchitecture: any\n")
  list(TRANSFORM CPACK_RECORD_CROSS_LIBRARY_DIRS PREPEND -l OUTPUT_VARIABLE library_options)
  execute_process(COMMAND dpkg-shlibdeps -O ${library_options} "${CPACK_RECORD_BINARY}"
                  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE shlibdeps OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${shlibdeps}")
  string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" depends "${depends}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
