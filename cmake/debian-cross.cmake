# Cross-builds for one Debian architecture with Debian's cross compilers
# (g++-TRIPLET), and runs the results under qemu-user for the tests:
#
#   cmake -S . -B build/arm64 --toolchain cmake/debian-cross.cmake -DRECORD_DEBIAN_ARCH=arm64
#
# The GNU triplet and CPU come from dpkg-architecture, so any architecture
# Debian knows works here once its cross compiler is installed.
if(NOT RECORD_DEBIAN_ARCH)
  set(RECORD_DEBIAN_ARCH "$ENV{RECORD_DEBIAN_ARCH}")
endif()
if(NOT RECORD_DEBIAN_ARCH)
  message(FATAL_ERROR "debian-cross.cmake: set RECORD_DEBIAN_ARCH to a Debian architecture (arm64, armhf, ...)")
endif()
set(RECORD_DEBIAN_ARCH "${RECORD_DEBIAN_ARCH}" CACHE STRING "Debian architecture cross-built for")
# try_compile projects read this file again and need the architecture too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RECORD_DEBIAN_ARCH)

function(record_dpkg_architecture variable result)
  execute_process(COMMAND dpkg-architecture -a${RECORD_DEBIAN_ARCH} -q${variable}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE failed)
  if(failed OR value STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture knows no architecture '${RECORD_DEBIAN_ARCH}'")
  endif()
  set(${result} "${value}" PARENT_SCOPE)
endfunction()
record_dpkg_architecture(DEB_HOST_GNU_TYPE triplet)
record_dpkg_architecture(DEB_HOST_GNU_CPU cpu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The package is for the target, not for the machine that builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${RECORD_DEBIAN_ARCH})

# -L points qemu-user at the target's loader and libraries, which the
# cross compiler's packages install.
include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)
record_qemu_cpu(${cpu} qemu_cpu)
find_program(RECORD_QEMU qemu-${qemu_cpu})
if(RECORD_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RECORD_QEMU} -L /usr/${triplet})
endif()
