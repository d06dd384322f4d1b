#!/usr/bin/env bash
# tests/checks/checks.sh TREE NAME [VALUES...]: the check NAME of the
# build tree TREE, run in the source tree with the values that
# tests/checks/CMakeLists.txt gives it. Each check is a function below,
# which says what it holds; one that fails says why, then how to re-run
# it. A script, so that shellcheck reads the checks as it reads the rest.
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
trap '[ $? -eq 0 ] || echo "re-run alone: ctest --test-dir $tree -R '"'"'^$name\$'"'"'"' EXIT

# The Debian package of each tool a check needs.
declare -A package_of=([clang-format]=clang-format [cppcheck]=cppcheck [shellcheck]=shellcheck
    [dpkg-architecture]=dpkg-dev [dpkg-parsechangelog]=dpkg-dev [dpkg-shlibdeps]=dpkg-dev [dpkg-deb]=dpkg
    [groff]=groff-base [file]=file [readelf]=binutils [hardening-check]=devscripts [cpack]=cmake)

# needs TOOL...: each must be installed, or the check fails naming it and
# its package.
needs() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool (Debian: ${package_of[$tool]})")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "not installed: ${missing[*]}"
        exit 1
    fi
}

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

# Every shell script the project runs, as clang-tidy holds the C++, and
# with shellcheck's optional check of a status lost in a substitution or
# a pipeline (SC2312), which errexit cannot see.
check_shellcheck() {
    needs shellcheck
    find . -path ./build -prune -o -type f \( -name '*.sh' -o -path ./.ci/run \) -print0 | sort -z >"$scratch/scripts"
    if ! xargs -0 shellcheck --enable=check-extra-masked-returns <"$scratch/scripts"; then
        echo 'shellcheck finds the faults above in the shell scripts'
        exit 1
    fi
}

# copyright_once COPYRIGHT: the copyright's year and holder are typed in
# LICENSE alone; the build takes them from there into every text that
# shows them.
check_copyright_once() {
    if found -r -l -F --exclude-dir=build --exclude-dir=.git --exclude=LICENSE "$1" .; then
        echo "these files type \"$1\", which comes from LICENSE (CMakeLists.txt: RECORD_COPYRIGHT)"
        exit 1
    fi
}

# manual_source VERSION: the manual names the version and date that
# VERSION and packaging/changelog give it.
check_manual_source() {
    if found -n -F "$1" man/record.1.in \
        || found -n -E '(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* [0-9]{4}' man/record.1.in; then
        echo 'man/record.1.in types a version or a date (above), which come from VERSION and packaging/changelog'
        exit 1
    fi
}

# On a machine of each release architecture the set has a name for each
# file: the plan says so, or names the file written twice.
check_release_plan() {
    needs dpkg-architecture
    bash tools/release.sh --plan >/dev/null
}

# version VERSION: the version is set once, in VERSION; the changelog's
# newest entry must name it.
check_version() {
    needs dpkg-parsechangelog
    local changelog
    changelog=$(dpkg-parsechangelog -l packaging/changelog -S Version)
    [ "$changelog" = "$1" ] \
        || { echo "packaging/changelog's newest entry is $changelog, VERSION says $1"; exit 1; }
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

# shows WHAT TEXT LINES: TEXT holds LINES, one after another, or the
# check fails showing them beside the lines of TEXT that begin as they do.
shows() {
    local count
    [[ $2 == *"$3"* ]] && return
    echo "$1 shows the worked example otherwise than data/ holds it (it is typed there: mend the text):"
    echo "$2" >"$scratch/text"
    echo "$3" >"$scratch/expected"
    # The lines of TEXT from the first that LINES begins with, as many. The
    # line comes in through the environment, where awk reads no escapes.
    count=$(wc -l <"$scratch/expected")
    first="${3%%$'\n'*}" awk -v count="$count" '$0 == ENVIRON["first"] && !n { n = count } n && n-- { print }' \
        "$scratch/text" >"$scratch/actual"
    differences "$scratch/expected" "$scratch/actual"
    exit 1
}

# example_texts MANUAL: each text that shows the worked example types it as
# data/example.input and data/example.output hold it. README.md's marked
# block and the manual (MANUAL, as groff renders it for Linux) show the
# answers as printf's format and the report; the Windows manual the
# report; the release's READMEs the answers and the report, indented.
check_example_texts() {
    needs groff
    local answers output piped block manual windows readme text answer_lines output_lines
    answers=$(sed -z -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/\n/\\n/g' data/example.input)
    output=$(cat data/example.output)
    piped="\$ printf '$answers' | record"$'\n'"$output"
    block=$(awk -v block=example -f tests/helpers/marked_block.awk README.md)
    shows "README.md's block <!-- check: example -->" "$block" "$piped"
    # Rendered as record.txt is (cmake/windows_manual.cmake), less the indentation.
    manual=$(groff -man -Tascii -P-cbou -rwindows=0 "$1" | sed 's/^ *//')
    windows=$(groff -man -Tascii -P-cbou -rwindows=1 "$1" | sed 's/^ *//')
    shows "man/record.1.in (for Linux)" "$manual" "$piped"
    shows "man/record.1.in (for Windows)" "$windows" "$output"
    answer_lines=$(sed 's/^/    /' data/example.input)
    output_lines=$(sed 's/^/    /' data/example.output)
    for readme in packaging/README-linux.txt.in packaging/README-windows.txt.in; do
        text=$(cat "$readme")
        shows "$readme" "$text" "$answer_lines"
        shows "$readme" "$text" "$output_lines"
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

# hardening RECORD [OPTIONS...]: hardening-check finds every protection
# but those OPTIONS say this build cannot have (docs/design.md: What
# hardening-check says).
check_hardening() {
    needs hardening-check
    local record=$1
    shift
    hardening-check "$@" "$record" \
        || { echo 'hardening-check finds a protection missing (docs/design.md: What hardening-check says)'; exit 1; }
}

# holds_listed WHAT ROOT LISTED: the files under ROOT are those that the
# file LISTED names, paths under ROOT, and no others.
holds_listed() {
    find "$2" -type f -printf '%P\n' | LC_ALL=C sort >"$scratch/installed"
    LC_ALL=C sort "$3" >"$scratch/listed"
    if ! cmp -s "$scratch/listed" "$scratch/installed"; then
        differences "$scratch/listed" "$scratch/installed" missing: 'not listed:'
        echo "$1 holds other files than packaging/files lists, each in its folder"
        echo '(CMakeLists.txt: install(); cmake/installed_files.cmake)'
        exit 1
    fi
}

# package_install CXX C FILE...: the install tree holds the files of
# packaging/files, each where this tree's GNUInstallDirs folders put it
# (FILE..., as CMakeLists.txt resolved them), and no others, and its record
# writes the example's output. So does this source built anew by the
# compilers CXX and C with every folder moved that GNUInstallDirs put in
# this tree's cache: relative folders under the prefix, absolute ones
# under DESTDIR, stripped as the package is.
check_package_install() {
    local cxx=$1 c=$2 kind kinds program relative=() absolute=() moved=$scratch/moved
    shift 2
    cmake --install "$tree" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 \
        || { cat "$scratch/install.log"; echo 'cmake --install fails (packaging/files, CMakeLists.txt: install())'; exit 1; }
    printf '%s\n' "$@" >"$scratch/resolved"
    holds_listed 'the install tree' "$scratch/prefix" "$scratch/resolved"
    program=$(grep -x '.*/record' "$scratch/resolved") || { echo 'packaging/files lists no BINDIR/record'; exit 1; }
    "$scratch/prefix/$program" <data/example.input | cmp - data/example.output \
        || { echo 'the installed record writes another output for data/example.input than data/example.output holds'
             exit 1
           }
    kinds=$(sed -n 's/^CMAKE_INSTALL_\([A-Z]*DIR\):PATH=.*/\1/p' "$tree/CMakeCache.txt")
    [ -n "$kinds" ] || { echo "$tree/CMakeCache.txt holds no GNUInstallDirs folder (CMakeLists.txt: include(GNUInstallDirs))"
                         exit 1
                       }
    for kind in $kinds; do
        relative+=("-DCMAKE_INSTALL_$kind=moved/${kind,,}")
        absolute+=("-DCMAKE_INSTALL_$kind=/moved/${kind,,}")
    done
    configure_moved "${relative[@]}"
    cmake --install "$moved" --prefix "$scratch/moved-prefix" >"$scratch/install.log" 2>&1 \
        || { cat "$scratch/install.log"; echo 'cmake --install fails with relative folders (CMakeLists.txt: install())'; exit 1; }
    holds_listed "the install tree with every folder moved (-DCMAKE_INSTALL_MANDIR=moved/mandir, ...)" \
        "$scratch/moved-prefix" "$scratch/resolved"
    configure_moved "${absolute[@]}"
    sed -i 's|^/||' "$scratch/resolved"
    DESTDIR=$scratch/destdir cmake --install "$moved" --strip >"$scratch/install.log" 2>&1 \
        || { cat "$scratch/install.log"; echo 'cmake --install --strip fails with absolute folders (CMakeLists.txt: install())'; exit 1; }
    holds_listed "DESTDIR with every folder absolute (-DCMAKE_INSTALL_MANDIR=/moved/mandir, ...)" \
        "$scratch/destdir" "$scratch/resolved"
}

# configure_moved FOLDERS...: this source configured through the program
# preset with FOLDERS and built in $moved by the compilers $cxx and $c;
# the paths that the list then resolves to, in $scratch/resolved.
configure_moved() {
    if ! { cmake --preset program -B "$moved" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$c" "$@" \
        && cmake --build "$moved"; } >"$scratch/moved.log" 2>&1; then
        tail -n 20 "$scratch/moved.log"
        echo "the build with moved folders fails ($scratch/moved.log)"
        exit 1
    fi
    cmake "$@" -P cmake/installed_files.cmake >"$scratch/resolved"
}

# package_deb: the Debian package, made from this tree, depends on a
# version of libc6. CPack's Debian generator finds the files to give
# dpkg-shlibdeps with file.
check_package_deb() {
    needs cpack dpkg-deb dpkg-shlibdeps file
    local deb depends
    rm -rf "$tree/package"
    (cd "$tree" && cpack -G DEB -B "$tree/package" >/dev/null)
    deb=$(find "$tree/package" -maxdepth 1 -name 'record_*.deb')
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == 'libc6 (>= '* ]] || { echo "$deb has no versioned libc6 dependency: $depends"; exit 1; }
}

declare -F "check_$name" >/dev/null || { echo "no check $name"; exit 2; }
"check_$name" "$@"
