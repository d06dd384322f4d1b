# The texts a person reads, made in the build tree: the manual, the
# READMEs of the release's Linux tarball and Windows ZIP, the Debian
# copyright file and changelog, and the Windows version resource. Each
# fact they show comes from its one source, read as it stands: the
# copyright from LICENSE's line, the name's room from src/record.hpp, the
# worked example from data/, the version and the description from
# project(), the install note and its removal from packaging/install-for-*,
# the release's file names from packaging/release-files, the Linux
# tarball's processor from dpkg-architecture; the contact is typed here.

file(READ LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([0-9]+) ([^\n]+)\n\n(.*)\n$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR HOLDER\" before the license's text")
endif()
set(RECORD_COPYRIGHT_YEAR ${CMAKE_MATCH_1})
set(RECORD_COPYRIGHT_HOLDER "${CMAKE_MATCH_2}")
set(license_text "${CMAKE_MATCH_3}")
set(RECORD_COPYRIGHT "${RECORD_COPYRIGHT_YEAR} ${RECORD_COPYRIGHT_HOLDER}")
# A placeholder on the reserved domain example.org, which no one reads:
# a fork that publishes packages sets its own address here (or passes
# -DRECORD_MAINTAINER). With LICENSE's holder it is the package's
# Maintainer, which packaging/changelog's trailer line (Debian's format
# requires an address there) and package_deb's expectation
# (tests/checks/checks.sh) type too.
set(RECORD_CONTACT "${RECORD_COPYRIGHT_HOLDER} <record-developers@example.org>")
file(STRINGS src/record.hpp capacity_line REGEX "^inline constexpr std::size_t name_capacity = [0-9]+;")
if(NOT capacity_line MATCHES "= ([0-9]+)")
  message(FATAL_ERROR "src/record.hpp: no line \"inline constexpr std::size_t name_capacity = N;\"")
endif()
# The bytes of a name that are kept, and as many characters of two and of
# three bytes of UTF-8.
math(EXPR NAME_ROOM "${CMAKE_MATCH_1} - 1")
math(EXPR NAME_ROOM_2_BYTE_CHARACTERS "${NAME_ROOM} / 2")
math(EXPR NAME_ROOM_3_BYTE_CHARACTERS "${NAME_ROOM} / 3")
# The worked example: the answers and the report, as the manual shows
# them in roff (the answers as the command that pipes them in) and the
# READMEs indented.
file(READ data/example.input example_answers)
file(READ data/example.output example_report)
string(REGEX REPLACE "\n$" "" answer_lines "${example_answers}")
string(REPLACE "\n" "\n    " EXAMPLE_ANSWERS_INDENTED "    ${answer_lines}")
string(REPLACE "\n" "\n    " EXAMPLE_REPORT_INDENTED "    ${example_report}")
string(REPLACE "\\" "\\\\" printf_format "${example_answers}")
string(REPLACE "%" "%%" printf_format "${printf_format}")
string(REPLACE "\n" "\\n" printf_format "${printf_format}")
string(REPLACE "'" "'\\''" printf_format "${printf_format}")
include(cmake/roff_text.cmake)
record_roff_text(MAN_EXAMPLE_COMMAND "$ printf '${printf_format}' | record")
record_roff_text(MAN_EXAMPLE_ANSWERS "${answer_lines}")
record_roff_text(MAN_EXAMPLE_REPORT "${example_report}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/src/record.hpp
  ${PROJECT_SOURCE_DIR}/data/example.input ${PROJECT_SOURCE_DIR}/data/example.output)

# The manual: its NAME line in roff, whose hyphens are minus signs, and
# its date, the month of SOURCE_DATE_EPOCH, which the release and Debian's
# tools set from the changelog's newest entry (else the month of the
# build).
string(REPLACE "-" "\\-" MAN_DESCRIPTION "${PROJECT_DESCRIPTION}")
string(TIMESTAMP MAN_DATE "%B %Y" UTC)
configure_file(man/record.1.in ${PROJECT_BINARY_DIR}/record.1 @ONLY)

if(WIN32)
  # The version resource, for record.exe's Properties page.
  enable_language(RC)
  configure_file(src/record.rc.in ${PROJECT_BINARY_DIR}/record.rc @ONLY)
  target_sources(record PRIVATE ${PROJECT_BINARY_DIR}/record.rc)
  # Texts for a person on Windows, with CR LF line ends: their own README,
  # the license, and the manual for Windows (its keys and shells) as plain
  # text.
  find_program(GROFF_PROGRAM groff)
  if(NOT GROFF_PROGRAM)
    message(FATAL_ERROR "not installed: groff, which renders the manual as text for Windows "
                        "(tests/debian-packages lists each build's and stage's packages)")
  endif()
  # configure_file's CRLF ends the template's own lines; the example's
  # lines, which come in as values, get theirs here.
  foreach(lines EXAMPLE_ANSWERS_INDENTED EXAMPLE_REPORT_INDENTED)
    string(REPLACE "\n" "\r\n" ${lines} "${${lines}}")
  endforeach()
  record_release_name(windows RECORD_WINDOWS_ZIP)
  configure_file(packaging/README-windows.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/record.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_BINARY_DIR}/record.1 -DOUTPUT=${PROJECT_BINARY_DIR}/record.txt
            -DGROFF=${GROFF_PROGRAM} -P ${PROJECT_SOURCE_DIR}/cmake/windows_manual.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/record.1 ${PROJECT_SOURCE_DIR}/cmake/windows_manual.cmake VERBATIM)
  set(windows_texts ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/record.txt)
  add_custom_target(record_docs ALL DEPENDS ${windows_texts})
  return()
endif()

# The processor the Linux tarball is for, as Debian names it (the cross
# toolchain sets it so; a native build asks dpkg-architecture, where there
# is one, as uname's name can differ: ppc64le, powerpc64le).
set(RECORD_LINUX_CPU ${CMAKE_SYSTEM_PROCESSOR})
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_GNU_CPU OUTPUT_VARIABLE dpkg_cpu
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE dpkg_failed)
  if(NOT dpkg_failed AND dpkg_cpu)
    set(RECORD_LINUX_CPU ${dpkg_cpu})
  endif()
endif()
# The README of the release's Linux tarball, with its install note and
# its removal: the commands of packaging/install-for-*, and the removal
# that cmake/removal_note.cmake makes of them, which the release stage
# runs.
include(cmake/removal_note.cmake)
foreach(who ALL_USERS ONE_USER)
  string(TOLOWER "packaging/install-for-${who}" commands)
  string(REPLACE "_" "-" commands "${commands}")
  file(READ ${commands} INSTALL_FOR_${who})
  string(REGEX REPLACE "\n$" "" INSTALL_FOR_${who} "${INSTALL_FOR_${who}}")
  string(REPLACE "\n" "\n    " INSTALL_FOR_${who} "    ${INSTALL_FOR_${who}}")
  record_removal_note(${commands} removal)
  set(REMOVE_FOR_${who} "    ${removal}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${commands})
endforeach()
configure_file(packaging/README-linux.txt.in ${PROJECT_BINARY_DIR}/README-linux.txt @ONLY)

# Compressed without a name or time stamp inside, as Debian ships pages.
function(record_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND gzip -9nf ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
record_gzip(${PROJECT_BINARY_DIR}/record.1 ${PROJECT_BINARY_DIR}/record.1.gz)
record_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_target(record_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/record.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)
# Debian's copyright file, with the license's own text.
string(REPLACE "\n\n" "\n.\n" DEBIAN_LICENSE "${license_text}")
string(REPLACE "\n" "\n " DEBIAN_LICENSE " ${DEBIAN_LICENSE}")
configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
