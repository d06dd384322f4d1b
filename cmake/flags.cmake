# The compiler's flags for every target here: the sanitizers, the fuzzers'
# coverage, clang-tidy, the build paths mapped away, the warnings, and
# Debian's hardening. Included by CMakeLists.txt before the targets, as
# CMAKE_POSITION_INDEPENDENT_CODE is read when a target is made.

# The sanitizers (the sanitize and fuzz presets): errors stop the program,
# and frames stay walkable for the reports. libstdc++'s assertions too:
# AddressSanitizer sees a read past a string_view or a span only where it
# leaves its block, the assertion wherever the bytes lie. Never in other
# builds: the failure it calls lives in libstdc++, which record must not
# load (libc_alone).
if(RECORD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()
# Every test, in a sanitized build, reports leaks and stops at the first
# error with its stack: test properties, each one value, as GoogleTest's
# module passes them on.
set(record_sanitizer_properties "")
if(RECORD_SANITIZE)
  set(record_sanitizer_properties
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:print_stacktrace=1:halt_on_error=1")
endif()
# Sets them for every test of the calling directory that CMake itself adds.
function(record_sanitizer_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(record_sanitizer_properties AND tests)
    set_tests_properties(${tests} PROPERTIES ${record_sanitizer_properties})
  endif()
endfunction()
if(RECORD_FUZZ)
  # Coverage for libFuzzer in all code; the fuzz targets link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang-tidy with each file's own compile command, on the C++ and the C
# programs of bench/ alike. For another target
# (MinGW-w64's Windows), clang is told the target and the compiler's
# header folders, or it would parse the code for this machine and skip
# the code for _WIN32 without a word: all but GCC's own (lib/gcc/.../include
# and include-fixed, its intrinsics), which clang has of its own.
if(RECORD_TIDY)
  find_program(CLANG_TIDY_PROGRAM clang-tidy)
  if(NOT CLANG_TIDY_PROGRAM)
    message(FATAL_ERROR "not installed: clang-tidy, which RECORD_TIDY runs "
                        "(tests/debian-packages lists each build's and stage's packages)")
  endif()
  set(CMAKE_CXX_CLANG_TIDY ${CLANG_TIDY_PROGRAM} --quiet --extra-arg=-Wno-unknown-warning-option)
  if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND CMAKE_CXX_CLANG_TIDY --extra-arg=--target=${target})
    # The include folders on the command line, not in a response file
    # that clang-tidy does not read (CMake's way for Windows targets).
    set(CMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES OFF)
    foreach(directory ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
      if(NOT directory MATCHES "/lib/gcc/[^/]+/[^/]+/include(-fixed)?$")
        list(APPEND CMAKE_CXX_CLANG_TIDY --extra-arg=-isystem${directory})
      endif()
    endforeach()
  endif()
  set(CMAKE_C_CLANG_TIDY ${CMAKE_CXX_CLANG_TIDY})
  set(CMAKE_C_USE_RESPONSE_FILE_FOR_INCLUDES OFF)
endif()

# No build path in any output, so that two checkouts build the same bytes.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# In `result`, the flags of the rest that the compiler of `language` (CXX
# or C) takes for this target: CMake's own check of each, which fails
# where the compiler complains of a flag (clang of a warning it does not
# know, a cross compiler of -fcf-protection, the C compiler of a C++
# warning).
function(record_flags_taken result language)
  set(taken "")
  foreach(flag ${ARGN})
    set(CMAKE_REQUIRED_QUIET ON)
    if(language STREQUAL "C")
      string(MAKE_C_IDENTIFIER "RECORD_TAKES_C${flag}" probe)
      check_c_compiler_flag(${flag} ${probe})
    else()
      string(MAKE_C_IDENTIFIER "RECORD_TAKES${flag}" probe)
      check_cxx_compiler_flag(${flag} ${probe})
    endif()
    if(${probe})
      list(APPEND taken ${flag})
    endif()
  endforeach()
  set(${result} ${taken} PARENT_SCOPE)
endfunction()

# The one place that sets warnings: each one the compiler knows, in C++
# and, for the benchmark's C programs, in C. Every preset but the
# program's makes them errors (CMakePresets.json's base sets CMake's own
# CMAKE_COMPILE_WARNING_AS_ERROR); a user's program preset and a plain
# build do not. Why each:
#   -Wall -Wextra -Wpedantic   the common faults, and C++ that only one
#                              compiler takes (g++, clang and MinGW-w64
#                              build it)
#   -Wconversion -Wsign-conversion -Wdouble-promotion
#                              a value narrowed or widened unseen: the
#                              reader counts bytes in size_t and stores
#                              int and float fields, where a silent
#                              conversion is a wrong report
#   -Wshadow                   a field (no, name, Age...) hidden by a local
#   -Wold-style-cast -Wcast-qual -Wuseless-cast
#                              every cast visible, none dropping const
#   -Wformat=2                 the report's snprintf formats checked
#   -Wundef                    a macro tested by #if that nothing defines
#                              is a typo, not 0
#   -Wnull-dereference         a path the optimiser sees reach a null
set(record_warning_flags -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wsign-conversion -Wold-style-cast
    -Wdouble-promotion -Wcast-qual -Wformat=2 -Wundef -Wnull-dereference -Wuseless-cast)
add_library(record_warnings INTERFACE)
record_flags_taken(warnings CXX ${record_warning_flags})
record_flags_taken(c_warnings C ${record_warning_flags})
target_compile_options(record_warnings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${warnings}>"
                       "$<$<COMPILE_LANGUAGE:C>:${c_warnings}>")
# The same for the benchmark's C baseline, the plain C run, whose scanf
# results go unexamined on purpose: fortified glibc marks scanf
# warn_unused_result, which GCC holds to even through a cast to void.
# After the rest, as clang's -Wall turns it on again.
add_library(record_plain_c_warnings INTERFACE)
target_compile_options(record_plain_c_warnings INTERFACE "$<$<COMPILE_LANGUAGE:C>:${c_warnings};-Wno-unused-result>")

# The program throws nothing: without exception tables its code needs no
# C++ runtime (clang would otherwise pull in libstdc++ for its personality
# routine alone).
add_library(record_program_code INTERFACE)
target_compile_options(record_program_code INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
target_link_libraries(record_program_code INTERFACE record_warnings)

# Debian's hardening, for every program built here (the benchmark's C
# programs too), each flag where the compiler takes it for this target
# (-fcf-protection is x86's alone), before CXXFLAGS, CFLAGS and LDFLAGS
# from the environment (dpkg-buildflags). Windows programs get their own
# defaults from the MinGW-w64 linker: DYNAMIC_BASE, NX_COMPAT,
# HIGH_ENTROPY_VA.
if(RECORD_HARDEN AND NOT WIN32)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  if(NOT RECORD_STATIC)
    # Links with -pie, which would undo -static-pie.
    include(CheckPIESupported)
    check_pie_supported()
  endif()
  record_flags_taken(hardening_flags CXX -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  list(JOIN hardening_flags " " hardening)
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    foreach(optimising RELEASE RELWITHDEBINFO MINSIZEREL)
      set(CMAKE_CXX_FLAGS_${optimising} "-D_FORTIFY_SOURCE=2 ${CMAKE_CXX_FLAGS_${optimising}}")
      set(CMAKE_C_FLAGS_${optimising} "-D_FORTIFY_SOURCE=2 ${CMAKE_C_FLAGS_${optimising}}")
    endforeach()
  endif()
  set(CMAKE_CXX_FLAGS "${hardening} ${CMAKE_CXX_FLAGS}")
  set(CMAKE_C_FLAGS "${hardening} ${CMAKE_C_FLAGS}")
  check_linker_flag(CXX "-Wl,-z,relro,-z,now" RECORD_LINKER_TAKES_RELRO_NOW)
  if(RECORD_LINKER_TAKES_RELRO_NOW)
    set(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro,-z,now ${CMAKE_EXE_LINKER_FLAGS}")
  endif()
endif()
