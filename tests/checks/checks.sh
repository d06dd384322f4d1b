#!/usr/bin/env bash
# tests/checks/checks.sh TREE NAME [VALUES...]: the check NAME of the
# build tree TREE, run in the source tree with the values that
# tests/checks/CMakeLists.txt gives it. Each check is a function below,
# which says what it holds and types what it expects; one that fails
# says why, then how to re-run it. A script, so that shellcheck reads the
# checks as it reads the rest.
set -euo pipefail
shopt -s inherit_errexit
[ $# -ge 2 ] || { echo "usage: tests/checks/checks.sh TREE NAME [VALUES...]" >&2; exit 2; }
tree=$1 name=$2
shift 2
cd "$(dirname "$0")/../.."
# What a check writes on its way, in the tree it checks.
scratch=$tree/check-$name
rm -rf "$scratch"
mkdir -p "$scratch"
# A check of a CTest tree says how to run it again there.
if [ -f "$tree/CTestTestfile.cmake" ]; then
    trap '[ $? -eq 0 ] || echo "re-run alone: ctest --test-dir $tree -R '"'"'^$name\$'"'"'"' EXIT
fi
# shellcheck source=tests/helpers/needs.sh
. tests/helpers/needs.sh

# differences EXPECTED ACTUAL [EXPECTED-MARK ACTUAL-MARK]: the first lines
# where the two files differ, each behind its mark. diff's status 1 (they
# differ) is the answer; 2, its own trouble, fails the check.
differences() {
    local status=0
    diff "$1" "$2" >"$scratch/differences" || status=$?
    [ $status -le 1 ] || { echo "diff could not compare $1 with $2"; exit 1; }
    head -n 40 "$scratch/differences" | sed -n -e "s/^</${3:-expected:}/p" -e "s/^>/${4:-actual:  }/p"
}

# found GREP-ARGUMENTS...: grep's answer as a status, 0 (found: the lines
# shown) or 1 (not found); grep's own trouble, 2, fails the check.
found() {
    local status=0
    grep "$@" || status=$?
    [ $status -le 1 ] || { echo "grep could not read all it was given: grep $*"; exit 1; }
    return $status
}

# Formatting: what clang-format (.clang-format) would change.
check_format() {
    needs clang-format
    find src tests -name '*.cpp' -o -name '*.hpp' | sort >"$scratch/sources"
    if ! xargs clang-format --dry-run --Werror <"$scratch/sources" >"$scratch/changes" 2>&1; then
        head -n 30 "$scratch/changes"
        echo 'clang-format (.clang-format) would change the files above'
        exit 1
    fi
}

check_cppcheck() {
    needs cppcheck
    cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/ \
        || { echo 'cppcheck finds a fault in src/, above'; exit 1; }
}

# Every shell script of the source (a .sh, or a file that starts with a
# shell's #! line), as clang-tidy holds the C++, and with shellcheck's
# optional check of a status lost in a substitution or a pipeline
# (SC2312), which errexit cannot see.
check_shellcheck() {
    needs shellcheck
    local file first
    bash tools/release.sh --files >"$scratch/files"
    while IFS= read -r file; do
        first=$(head -c 64 "$file" | head -n 1 | tr -d '\0')
        if [[ $file == *.sh || $first =~ ^'#!'.*[/\ ](ba)?sh$ ]]; then
            printf '%s\0' "$file"
        fi
    done <"$scratch/files" >"$scratch/scripts"
    if ! xargs -0 shellcheck --enable=check-extra-masked-returns <"$scratch/scripts"; then
        echo 'shellcheck finds the faults above in the shell scripts'
        exit 1
    fi
}

# On a machine of each release architecture the set has a name for each
# file: the plan says so, or names the file written twice.
check_release_plan() {
    needs dpkg-architecture dpkg-parsechangelog
    bash tools/release.sh --plan >/dev/null
}

# manual_header: the manual's header line names the program, its section,
# and the version and the month of the changelog's newest entry, as
# Debian's own reader of it dates a build (SOURCE_DATE_EPOCH): this source,
# with a changelog whose entry is typed here, configured through the
# program preset.
check_manual_header() {
    needs dpkg-parsechangelog
    local source=$scratch/source header expected epoch probes
    expected='.TH RECORD 1 "March 2021" "record 9.8.7" "User Commands"'
    bash tools/release.sh --files >"$scratch/files"
    mkdir -p "$source"
    tar -cf - --verbatim-files-from -T "$scratch/files" | tar -xf - -C "$source"
    printf '%s\n' 'record (9.8.7) unstable; urgency=medium' '' '  * An entry of the check.' '' \
        ' -- A Checker <checker@example.org>  Mon, 15 Mar 2021 12:00:00 +0000' >"$source/packaging/changelog"
    epoch=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Timestamp)
    # The compiler's answers to the flags' probes, as this tree found them,
    # which cost seconds to ask again and say nothing of the manual.
    sed -n 's/^\(RECORD_TAKES_[A-Za-z0-9_]*\):INTERNAL=\(.*\)$/-D\1=\2/p' "$tree/CMakeCache.txt" >"$scratch/probes"
    mapfile -t probes <"$scratch/probes"
    if ! SOURCE_DATE_EPOCH=$epoch cmake -S "$source" --preset program -B "$scratch/tree" "${probes[@]}" \
        >"$scratch/configure.log" 2>&1; then
        tail -n 20 "$scratch/configure.log"
        echo "the source with the check's changelog does not configure ($scratch/configure.log)"
        exit 1
    fi
    header=$(grep -m 1 '^\.TH ' "$scratch/tree/record.1") \
        || { echo "the manual has no header line (.TH), which man/record.1.in gives it"; exit 1; }
    [ "$header" = "$expected" ] \
        || { echo "the manual's header line does not name the changelog's newest version and month"
             echo "(man/record.1.in, cmake/texts.cmake):"
             echo "expected: $expected"
             echo "actual:   $header"
             exit 1
           }
}

# manual_warnings MANUAL: groff reads the manual as the build made it, for
# Linux and for Windows, without a warning.
check_manual_warnings() {
    needs groff
    local windows warnings
    for windows in 0 1; do
        warnings=$(groff -man -ww -z -rwindows=$windows "$1" 2>&1)
        [ -z "$warnings" ] || { echo "groff warns of man/record.1.in (windows=$windows): $warnings"; exit 1; }
    done
}

# example RECORD...: the worked example, byte for byte, from the built
# record (RECORD is its command, through the emulator where foreign).
check_example() {
    local status=0
    "$@" <data/example.input >"$scratch/output" || status=$?
    [ $status -eq 0 ] || { echo "record exits with status $status on data/example.input"; exit 1; }
    if ! cmp -s "$scratch/output" data/example.output; then
        echo 'record writes another output for data/example.input than data/example.output holds'
        echo "(the program's texts are in src/main.cpp):"
        # A line break after each, so that the last lines compare too.
        { cat data/example.output; echo; } >"$scratch/expected-lines"
        { cat "$scratch/output"; echo; } >"$scratch/actual-lines"
        differences "$scratch/expected-lines" "$scratch/actual-lines"
        exit 1
    fi
}

# is_exactly WHAT TEXT LINES: TEXT is LINES, no more and no less, or the
# check fails showing where they differ.
is_exactly() {
    [ "$2" = "$3" ] && return
    echo "$1 is not the worked example as data/ holds it (it is typed there: mend the text):"
    echo "$2" >"$scratch/text"
    echo "$3" >"$scratch/expected"
    differences "$scratch/expected" "$scratch/text"
    exit 1
}

# readme_example: README.md, which a forge shows as it stands, types the
# worked example: its marked block is the command, with the answers of
# data/example.input as printf's format, and data/example.output, exactly.
# (The manual and the release's READMEs are made from data/.)
check_readme_example() {
    local answers output piped block
    answers=$(sed -z -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/\n/\\n/g' data/example.input)
    output=$(cat data/example.output)
    piped="\$ printf '$answers' | record"$'\n'"$output"
    block=$(awk -v block=example -f tests/helpers/marked_block.awk README.md)
    is_exactly "README.md's block <!-- check: example -->" "$block" "$piped"
}

# roff_text: what puts the worked example into the manual
# (cmake/roff_text.cmake) makes roff that groff renders back as the text
# it was given, character for character: a fixture of each character that
# roff reads otherwise, at a line's start and inside it. As plain ASCII
# (the Windows manual's), the fixture itself; as UTF-8 (a terminal's),
# where groff sets a bare hyphen as U+2010 and a bare quote as U+2019,
# each hyphen the minus sign U+2212, as the manual's hyphens are, and
# each quote the ASCII one.
check_roff_text() {
    needs groff
    local device
    printf '%s\n' 'a - hyphen, -- two, a rule: ----------' '.a dot that begins a line' \
        "'a quote that begins a line" 'a \\ pair, a \ backslash, \n and \e' "a quote ' and a dot . inside" \
        '%d and 100% and @' >"$scratch/fixture"
    cmake -DINPUT="$scratch/fixture" -DOUTPUT="$scratch/roff" -P cmake/roff_text.cmake
    # A page one line long, unfilled: the lines as they are, and a blank one.
    { printf '.pl 1\n.nf\n'; cat "$scratch/roff"; } >"$scratch/page"
    { cat "$scratch/fixture"; echo; } >"$scratch/expected-ascii"
    sed 's/-/\xe2\x88\x92/g' "$scratch/expected-ascii" >"$scratch/expected-utf8"
    for device in ascii utf8; do
        groff -T"$device" -P-cbou -ww "$scratch/page" >"$scratch/rendered-$device"
        if ! cmp -s "$scratch/expected-$device" "$scratch/rendered-$device"; then
            echo "groff -T$device renders the roff of cmake/roff_text.cmake otherwise than the text it was given:"
            differences "$scratch/expected-$device" "$scratch/rendered-$device"
            exit 1
        fi
    done
}

# static_pie RECORD: the portable build's record is a static PIE.
check_static_pie() {
    needs file
    local kind
    kind=$(file "$1")
    [[ $kind == *'static-pie linked'* ]] \
        || { echo "$kind"; echo 'record is not a static PIE (CMakeLists.txt: RECORD_STATIC)'; exit 1; }
}

# libc_alone RECORD: the program loads the C library and nothing else (but
# the dynamic loader, which some targets name too: on arm64 it holds the
# stack protector's guard).
check_libc_alone() {
    needs readelf
    local loader needed
    loader=$(readelf -l "$1" | sed -n 's|.*Requesting program interpreter: .*/\(.*\)\]|\1|p')
    needed=$(readelf -d "$1" | awk -v loader="$loader" '/\(NEEDED\)/ && !index($0, "[" loader "]") {
        sub(/.*\[/, ""); sub(/\].*/, ""); print }')
    [ "$needed" = libc.so.6 ] \
        || { echo "record needs more than libc.so.6: ${needed//$'\n'/ }"
             echo '(it may use nothing of libstdc++ at run time: docs/design.md)'
             exit 1
           }
}

# hardening RECORD FRAME CPU [OPTIONS...]: every protection that the build
# adds is in what it built (docs/design.md: What the hardening check
# reads). hardening-check finds PIE, the stack protector, fortify, RELRO
# and immediate binding in RECORD, but those that OPTIONS say this build
# cannot have. On x86 (CPU), which hardening-check cannot see them on,
# two more, read from the code: control flow protection is an endbr64
# (endbr32) at the start of record's main, which the compilers put there
# for -fcf-protection alone; stack clash protection is FRAME, a frame of
# many pages built with record's flags, taking its stack a page at a time.
check_hardening() {
    needs hardening-check objdump
    local record=$1 frame=$2 cpu=$3
    shift 3
    if ! hardening-check "$@" "$record" >"$scratch/record.report"; then
        cat "$scratch/record.report"
        echo 'hardening-check finds a protection missing (docs/design.md: What the hardening check reads)'
        exit 1
    fi
    case $cpu in
    x86_64 | i?86) ;;
    *) return ;;
    esac
    objdump --disassemble=main "$record" >"$scratch/main.s"
    if ! found -m 1 -E '^ *[0-9a-f]+:.*endbr(64|32)' "$scratch/main.s" >/dev/null; then
        sed -n '/<main>:/,+3p' "$scratch/main.s"
        echo "record's main begins with no endbr64 or endbr32: no control flow protection (-fcf-protection)"
        exit 1
    fi
    objdump --disassemble=main "$frame" >"$scratch/frame.s"
    # Each step of the stack pointer, in bytes: a page at most where the
    # pages are probed, the whole frame at once where they are not.
    sed -n 's/.*\tsub *[$]0x\([0-9a-f]*\),%[re]sp$/\1/p' "$scratch/frame.s" >"$scratch/steps"
    if ! found -q -x 1000 "$scratch/steps" || found -q -v -x -E '[0-9a-f]{1,3}|1000' "$scratch/steps"; then
        found -E 'sub .*,%[re]sp$' "$scratch/frame.s" || echo '(no sub from the stack pointer)'
        echo 'a frame of many pages, built with the flags of record, takes its stack in other steps than'
        echo 'one page (0x1000) at a time: no stack clash protection (-fstack-clash-protection)'
        exit 1
    fi
}

# files_are WHAT LIST EXPECTED: the file LIST holds the lines EXPECTED,
# in any order, and no others.
files_are() {
    LC_ALL=C sort "$2" >"$scratch/actual-files"
    LC_ALL=C sort <<<"$3" >"$scratch/expected-files"
    if ! cmp -s "$scratch/expected-files" "$scratch/actual-files"; then
        echo "$1 holds other files than expected:"
        differences "$scratch/expected-files" "$scratch/actual-files" missing: 'not expected:'
        echo '(cmake/install.cmake)'
        exit 1
    fi
}

# no_comment WHAT PROGRAM: PROGRAM keeps no .comment section, the
# compiler's note, which a stripped install drops as dh_strip does.
no_comment() {
    needs readelf
    readelf -S -W "$2" >"$scratch/sections"
    if found -F ' .comment ' "$scratch/sections"; then
        echo "$1 keeps the .comment section (cmake/install.cmake: the strip)"
        exit 1
    fi
}

# installs FOLDER DESTDIR [CMAKE-INSTALL-ARGUMENTS...]: the tree FOLDER,
# installed under DESTDIR with the arguments given; the files under it, in
# $scratch/installed.
installs() {
    local folder=$1 destdir=$2
    shift 2
    rm -rf "$destdir"
    if ! DESTDIR=$destdir cmake --install "$folder" "$@" >"$scratch/install.log" 2>&1; then
        cat "$scratch/install.log"
        echo "cmake --install $* fails (cmake/install.cmake)"
        exit 1
    fi
    find "$destdir" -type f -printf '%P\n' >"$scratch/installed"
}

# The files that an install with Debian's prefix holds, under DESTDIR.
debian_files='usr/bin/record
usr/share/man/man1/record.1.gz
usr/share/doc/record/copyright
usr/share/doc/record/changelog.gz'

# package_install: this tree's install, stripped, with Debian's prefix,
# holds the files a Debian user expects at their paths and no others; its
# record has no .comment section and writes the example's output.
check_package_install() {
    installs "$tree" "$scratch/root" --prefix /usr --strip
    files_are 'the install tree (--prefix /usr --strip)' "$scratch/installed" "$debian_files"
    no_comment 'the installed record' "$scratch/root/usr/bin/record"
    "$scratch/root/usr/bin/record" <data/example.input | cmp - data/example.output \
        || { echo 'the installed record writes another output for data/example.input than data/example.output holds'
             exit 1
           }
}

# package_folders CXX C: GNUInstallDirs' folders are honoured by install
# and by CPack, relative ones under the prefix and absolute ones as they
# stand: this source, configured through the program preset with the
# compilers CXX and C and each folder moved, installs and packages every
# file at the moved folder.
check_package_folders() {
    needs cpack dpkg-deb
    moved=$scratch/moved
    moves_to "$1" "$2" moved usr/moved
    moves_to "$1" "$2" /opt/record opt/record
}

# moves_to CXX C FOLDER UNDER: with BINDIR, MANDIR and DOCDIR moved into
# FOLDER, the install with the prefix /usr and the package put each file
# under UNDER.
moves_to() {
    local folders=("-DCMAKE_INSTALL_BINDIR=$3/bin" "-DCMAKE_INSTALL_MANDIR=$3/man" "-DCMAKE_INSTALL_DOCDIR=$3/doc")
    local expected="$4/bin/record
$4/man/man1/record.1.gz
$4/doc/copyright
$4/doc/changelog.gz"
    configure_moved "$1" "$2" "${folders[@]}"
    installs "$moved" "$scratch/moved-root" --prefix /usr
    files_are "the install with ${folders[*]}" "$scratch/installed" "$expected"
    package_files "$moved"
    # Its files, not its folders.
    dpkg-deb -c "$scratch/package.deb" | awk '$1 !~ /^d/ {print $6}' >"$scratch/packaged"
    files_are "the package with ${folders[*]}" "$scratch/packaged" "${expected//$4/./$4}"
}

# configure_moved CXX C FOLDERS...: this source configured through the
# program preset with FOLDERS and built in $moved by the compilers CXX
# and C (a tree configured before is configured again).
configure_moved() {
    local cxx=$1 c=$2
    shift 2
    if ! { cmake --preset program -B "$moved" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$c" "$@" \
        && cmake --build "$moved"; } >"$scratch/moved.log" 2>&1; then
        tail -n 20 "$scratch/moved.log"
        echo "the build with moved folders fails ($scratch/moved.log)"
        exit 1
    fi
}

# package_files TREE: the Debian package that CPack makes in TREE, in
# $scratch/package.deb.
package_files() {
    local deb
    rm -rf "$1/package"
    if ! (cd "$1" && cpack -G DEB -B "$1/package") >"$scratch/cpack.log" 2>&1; then
        cat "$scratch/cpack.log"
        echo "cpack fails in $1 (cmake/packages.cmake)"
        exit 1
    fi
    deb=$(find "$1/package" -maxdepth 1 -name 'record_*.deb')
    cp "$deb" "$scratch/package.deb"
}

# deb_holds WHAT DEB [LINTIAN-OPTIONS...]: the Debian package DEB holds
# the files a Debian user expects and no others; lintian finds no fault in
# it at the levels where its tags for members not owned by root (an error)
# and for the compiler's .comment section kept (binary-has-unneeded-section,
# an info) fail; it depends on a version of libc6, by that plain name.
deb_holds() {
    local what=$1 deb=$2 depends
    shift 2
    # Its members but the top folder, which dpkg-deb --build writes and CPack does not.
    dpkg-deb -c "$deb" | awk '$6 != "./" {print $6}' >"$scratch/packaged"
    files_are "$what" "$scratch/packaged" './usr/
./usr/bin/
./usr/bin/record
./usr/share/
./usr/share/doc/
./usr/share/doc/record/
./usr/share/doc/record/changelog.gz
./usr/share/doc/record/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/record.1.gz'
    if ! lintian --fail-on error,warning,info --display-info "$@" "$deb" >"$scratch/lintian" 2>&1; then
        cat "$scratch/lintian"
        echo "lintian finds the faults above in $what (cmake/packages.cmake, cmake/install.cmake)"
        exit 1
    fi
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == 'libc6 (>= '* ]] || { echo "$what has no versioned libc6 dependency: $depends"; exit 1; }
}

# package_deb [LACKS...]: the Debian package made from this tree, as
# deb_holds says, but lintian's tag for the protection this build lacks
# by its kind, as the hardening check names them (fortify: the table of
# tests/checks/CMakeLists.txt). CPack's Debian generator finds the files
# to give dpkg-shlibdeps with file.
check_package_deb() {
    needs cpack dpkg-deb dpkg-shlibdeps file lintian
    local lack suppressed=()
    for lack in "$@"; do
        if [ "$lack" = fortify ]; then
            suppressed+=(--suppress-tags hardening-no-fortify-functions)
        fi
    done
    package_files "$tree"
    deb_holds 'the Debian package' "$scratch/package.deb" "${suppressed[@]}"
}

# released_deb DEB: a Debian package of the release set, native or
# cross-built, as deb_holds says (the release stage runs it).
check_released_deb() {
    needs dpkg-deb lintian
    deb_holds "$1" "$1"
}

declare -F "check_$name" >/dev/null || { echo "no check $name"; exit 2; }
"check_$name" "$@"
