#!/usr/bin/env bash
# tests/checks/checks.sh TREE NAME [VALUES...]: the check NAME of the
# build tree TREE, run in the source tree with the values that
# tests/checks/CMakeLists.txt gives it. Each check is a function below,
# which says what it holds; one that fails says why, then how to re-run
# it. A script, so that shellcheck reads the checks as it reads the rest.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: tests/checks/checks.sh TREE NAME [VALUES...]" >&2; exit 2; }
tree=$1 name=$2
shift 2
cd "$(dirname "$0")/../.."
trap '[ $? -eq 0 ] || echo "re-run alone: ctest --test-dir $tree -R '"'"'^$name\$'"'"'"' EXIT

# needs TOOL...: each must be installed, or the check fails naming it.
needs() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "not installed: ${missing[*]} (bash .ci/run installs every package)"
        exit 1
    fi
}

# Formatting: what clang-format (.clang-format) would change.
check_format() {
    needs clang-format
    if ! find src tests -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run --Werror 2>&1 | head -n 30; then
        echo 'clang-format (.clang-format) would change the files above'
        exit 1
    fi
}

check_cppcheck() {
    needs cppcheck
    cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/ \
        || { echo 'cppcheck finds a fault in src/, above'; exit 1; }
}

# Every shell script the project runs, as clang-tidy holds the C++.
check_shellcheck() {
    needs shellcheck
    if ! find . -path ./build -prune -o -type f \( -name '*.sh' -o -path ./.ci/run \) -print0 | sort -z \
        | xargs -0 shellcheck; then
        echo 'shellcheck finds the faults above in the shell scripts'
        exit 1
    fi
}

# copyright_once COPYRIGHT: the copyright's year and holder are typed in
# LICENSE alone; the build takes them from there into every text that
# shows them.
check_copyright_once() {
    local typed
    typed=$(grep -r -l -F --exclude-dir=build --exclude-dir=.git --exclude=LICENSE "$1" . || true)
    if [ -n "$typed" ]; then
        echo "$typed"
        echo "these files type \"$1\", which comes from LICENSE (CMakeLists.txt: RECORD_COPYRIGHT)"
        exit 1
    fi
}

# manual_source VERSION: the manual names the version and date that
# VERSION and packaging/changelog give it.
check_manual_source() {
    if grep -n -F "$1" man/record.1.in \
        || grep -n -E '(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* [0-9]{4}' man/record.1.in; then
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
    if ! "$@" <data/example.input | cmp -s - data/example.output; then
        echo 'record writes another output for data/example.input than data/example.output holds'
        echo "(the program's texts are in src/main.cpp):"
        diff <("$@" <data/example.input; echo) <(cat data/example.output; echo) | head -n 20 \
            | sed -e 's/^</actual:  /' -e 's/^>/expected:/'
        exit 1
    fi
}

# shows WHAT TEXT LINES: TEXT holds LINES, one after another, or the
# check fails showing them beside the lines of TEXT that begin as they do.
shows() {
    local count actual
    [[ $2 == *"$3"* ]] && return
    count=$(wc -l <<<"$3")
    actual=$(grep -x -F -A $((count - 1)) -- "${3%%$'\n'*}" <<<"$2" | head -n "$count" || true)
    echo "$1 shows the worked example otherwise than data/ holds it (it is typed there: mend the text):"
    diff <(echo "$3") <(echo "$actual") | sed -n -e 's/^</expected:/p' -e 's/^>/actual:  /p' | head -n 20 || true
    exit 1
}

# example_texts MANUAL: each text that shows the worked example types it as
# data/example.input and data/example.output hold it. README.md's marked
# block and the manual (MANUAL, as groff renders it for Linux) show the
# answers as printf's format and the report; the Windows manual the
# report; the release's READMEs the answers and the report, indented.
check_example_texts() {
    needs groff
    local answers output piped manual windows readme
    answers=$(sed -z -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/\n/\\n/g' data/example.input)
    output=$(cat data/example.output)
    piped="\$ printf '$answers' | record"$'\n'"$output"
    shows "README.md's block <!-- check: example -->" \
        "$(awk -v block=example -f tests/helpers/marked_block.awk README.md)" "$piped"
    # Rendered as record.txt is (cmake/windows_manual.cmake), less the indentation.
    manual=$(groff -man -Tascii -P-cbou -rwindows=0 "$1" | sed 's/^ *//')
    windows=$(groff -man -Tascii -P-cbou -rwindows=1 "$1" | sed 's/^ *//')
    shows "man/record.1.in (for Linux)" "$manual" "$piped"
    shows "man/record.1.in (for Windows)" "$windows" "$output"
    for readme in packaging/README-linux.txt.in packaging/README-windows.txt.in; do
        shows "$readme" "$(cat "$readme")" "$(sed 's/^/    /' data/example.input)"
        shows "$readme" "$(cat "$readme")" "$(sed 's/^/    /' data/example.output)"
    done
}

# static_pie RECORD: the portable build's record is a static PIE.
check_static_pie() {
    needs file
    file "$1" | grep -q 'static-pie linked' \
        || { file "$1"; echo 'record is not a static PIE (CMakeLists.txt: RECORD_STATIC)'; exit 1; }
}

# libc_alone RECORD: the program loads the C library and nothing else (but
# the dynamic loader, which some targets name too: on arm64 it holds the
# stack protector's guard).
check_libc_alone() {
    needs readelf
    local loader needed
    loader=$(readelf -l "$1" | sed -n 's|.*Requesting program interpreter: .*/\(.*\)\]|\1|p')
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -x -F "$loader" || true)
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

# package_install: the install tree holds the files of packaging/files and
# nothing else, and its record writes the example's output.
check_package_install() {
    local staging=$tree/package-staging listed installed
    rm -rf "$staging"
    cmake --install "$tree" --prefix "$staging" >/dev/null \
        || { echo 'cmake --install fails (packaging/files, CMakeLists.txt: install())'; exit 1; }
    listed=$(grep '^[^#]' packaging/files | LC_ALL=C sort)
    installed=$(cd "$staging" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$installed" != "$listed" ]; then
        diff <(echo "$listed") <(echo "$installed") | sed -n -e 's/^</missing:/p' -e 's/^>/not listed:/p' || true
        echo 'the install tree holds other files than packaging/files lists (CMakeLists.txt: install())'
        exit 1
    fi
    "$staging/$(grep -x '.*/record' <<<"$listed")" <data/example.input | cmp - data/example.output \
        || { echo 'the installed record writes another output for data/example.input than data/example.output holds'
             exit 1
           }
}

# package_deb: the Debian package, made from this tree, depends on a
# version of libc6. CPack's Debian generator finds the files to give
# dpkg-shlibdeps with file.
check_package_deb() {
    needs cpack dpkg-deb dpkg-shlibdeps file
    local deb
    rm -rf "$tree/package"
    (cd "$tree" && cpack -G DEB -B "$tree/package" >/dev/null)
    deb=$(find "$tree/package" -maxdepth 1 -name 'record_*.deb')
    dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= ' \
        || { echo "$deb has no versioned libc6 dependency: $(dpkg-deb -f "$deb" Depends)"; exit 1; }
}

declare -F "check_$name" >/dev/null || { echo "no check $name"; exit 2; }
"check_$name" "$@"
