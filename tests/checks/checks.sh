#!/usr/bin/env bash
# tests/checks/checks.sh TREE NAME [VALUES...]: the check NAME of the
# build tree TREE, run in the source tree with the values that
# tests/checks/CMakeLists.txt gives it. Each check is a function below,
# which says what it holds, types what it expects and names its fault,
# the change that a scratch copy takes to watch it fail; one that fails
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
    trap '[ $? -eq 0 ] || echo "re-run alone: ctest --output-on-failure --test-dir $tree -R '"'"'^$name\$'"'"'"' EXIT
fi
# shellcheck source=tests/helpers/needs.sh
. tests/helpers/needs.sh

# differences EXPECTED ACTUAL [EXPECTED-MARK ACTUAL-MARK]: the first lines
# where the two files differ, each behind its mark (an empty one named).
# diff's status 1 (they differ) is the answer; 2, its own trouble, fails
# the check.
differences() {
    local status=0
    diff "$1" "$2" >"$scratch/differences" || status=$?
    [ $status -le 1 ] || { echo "diff could not compare $1 with $2"; exit 1; }
    head -n 40 "$scratch/differences" | sed -n -e "s/^< \$/${3:-expected:} (an empty line)/p" -e "s/^</${3:-expected:}/p" \
        -e "s/^> \$/${4:-actual:  } (an empty line)/p" -e "s/^>/${4:-actual:  }/p"
}

# found GREP-ARGUMENTS...: grep's answer as a status, 0 (found: the lines
# shown) or 1 (not found); grep's own trouble, 2, fails the check.
found() {
    local status=0
    grep "$@" || status=$?
    [ $status -le 1 ] || { echo "grep could not read all it was given: grep $*"; exit 1; }
    return $status
}

# Formatting: what clang-format (.clang-format) would change in the C++
# and the benchmark's C (a file laid out otherwise fails).
# Its fault: a line laid out otherwise, in src/main.cpp or bench/baseline.c.
check_format() {
    needs clang-format
    find src tests bench -name '*.cpp' -o -name '*.hpp' -o -name '*.c' | sort >"$scratch/sources"
    if ! xargs clang-format --dry-run --Werror <"$scratch/sources" >"$scratch/changes" 2>&1; then
        head -n 30 "$scratch/changes"
        echo 'clang-format (.clang-format) would change the files above'
        exit 1
    fi
}

# cppcheck on src/. Its fault: an index past an array (name[name_capacity]).
check_cppcheck() {
    needs cppcheck
    cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/ \
        || { echo 'cppcheck finds a fault in src/, above'; exit 1; }
}

# Every shell script of the source (a .sh, or a file that starts with a
# shell's #! line), as clang-tidy holds the C++, and with shellcheck's
# optional check of a status lost in a substitution or a pipeline
# (SC2312), which errexit cannot see.
# Its fault: an unquoted expansion (cd $HOME/x; eval $1), in a script or
# in a stage's function.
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
# Its fault: a name in packaging/release-files that two files would share.
check_release_plan() {
    needs dpkg-architecture dpkg-parsechangelog
    bash tools/release.sh --plan >/dev/null
}

# manual_header: the manual's header line names the program, its section,
# and the version and the month of the changelog's newest entry, as
# Debian's own reader of it dates a build (SOURCE_DATE_EPOCH): this source,
# with a changelog whose entry is typed here, configured through the
# program preset. The entry is half an hour into a month, and configure
# runs in a zone hours behind UTC, so a month taken in local time names
# the month before.
# Its fault: a header typed in man/record.1.in, or a date in local time.
check_manual_header() {
    needs dpkg-parsechangelog
    local source=$scratch/source header expected epoch probes
    expected='.TH RECORD 1 "March 2021" "record 9.8.7" "User Commands"'
    bash tools/release.sh --copy "$source"
    printf '%s\n' 'record (9.8.7) unstable; urgency=medium' '' '  * An entry of the check.' '' \
        ' -- A Checker <checker@example.org>  Mon, 01 Mar 2021 00:30:00 +0000' >"$source/packaging/changelog"
    epoch=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Timestamp)
    # The compiler's answers to the flags' probes, as this tree found them,
    # which cost seconds to ask again and say nothing of the manual.
    sed -n 's/^\(RECORD_TAKES_[A-Za-z0-9_]*\):INTERNAL=\(.*\)$/-D\1=\2/p' "$tree/CMakeCache.txt" >"$scratch/probes"
    mapfile -t probes <"$scratch/probes"
    if ! TZ=EST5 SOURCE_DATE_EPOCH=$epoch cmake -S "$source" --preset program -B "$scratch/tree" "${probes[@]}" \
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

# manual_warnings MANUAL: groff reads the manual as the build made it
# without a warning, on each device and setting a reader gets it through:
# the Windows text (-Tascii -rwindows=1, as cmake/windows_manual.cmake
# makes record.txt), and the Linux page as man shows it on a UTF-8
# terminal and on an ASCII one. Read for no device (PostScript), a
# character that a text's device cannot set, as \[u00E9] in ASCII, passed
# unwarned, and that text shows nothing in its place.
# Its fault: Jos\[u00E9] in the Windows paragraph of man/record.1.in.
check_manual_warnings() {
    needs groff
    local rendering device windows
    for rendering in ascii:1 utf8:0 ascii:0; do
        device=${rendering%:*} windows=${rendering#*:}
        if ! groff -man -ww -z -T"$device" -rwindows="$windows" "$1" >"$scratch/warnings" 2>&1; then
            head -n 20 "$scratch/warnings"
            echo "groff -man -T$device -rwindows=$windows fails on the manual (man/record.1.in)"
            exit 1
        fi
        if [ -s "$scratch/warnings" ]; then
            head -n 20 "$scratch/warnings"
            echo "groff -man -T$device -rwindows=$windows warns of the manual, above (man/record.1.in)"
            exit 1
        fi
    done
}

# writes_example WHAT WHERE RECORD...: RECORD, a command, exits with 0 on
# data/example.input and writes data/example.output byte for byte, or the
# check fails showing the lines that differ, and WHERE to look.
writes_example() {
    local what=$1 where=$2 status=0
    shift 2
    "$@" <data/example.input >"$scratch/output" || status=$?
    [ $status -eq 0 ] || { echo "$what exits with status $status on data/example.input ($where)"; exit 1; }
    if ! cmp -s "$scratch/output" data/example.output; then
        echo "$what writes another output for data/example.input than data/example.output holds"
        echo "($where):"
        # A line break after each, so that the last lines compare too.
        { cat data/example.output; echo; } >"$scratch/expected-lines"
        { cat "$scratch/output"; echo; } >"$scratch/actual-lines"
        differences "$scratch/expected-lines" "$scratch/actual-lines"
        exit 1
    fi
}

# example RECORD...: the worked example, byte for byte, from the built
# record (RECORD is its command, through the emulator where foreign).
# Its fault: a text of src/main.cpp changed.
check_example() {
    writes_example record "the program's texts are in src/main.cpp" "$@"
}

# readme_example: README.md, which is read as it stands, not built, types the
# worked example: its marked block is the command, with the answers of
# data/example.input as printf's format, and data/example.output, exactly,
# byte for byte, each line ended, and nothing more before the fence.
# (The manual and the release's READMEs are made from data/.)
# Its fault: a line of README.md's example typed otherwise; a blank line
# before the block's closing fence.
check_readme_example() {
    sed -z -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/\n/\\n/g' data/example.input >"$scratch/answers"
    { printf "\$ printf '"; cat "$scratch/answers"; printf "' | record\n"; cat data/example.output; echo; } \
        >"$scratch/expected"
    awk -v block=example -f tests/helpers/marked_block.awk README.md >"$scratch/block" \
        || { echo "README.md has no single block marked <!-- check: example --> (tests/helpers/marked_block.awk)"; exit 1; }
    if ! cmp -s "$scratch/expected" "$scratch/block"; then
        echo "README.md's block <!-- check: example --> is not the worked example as data/ holds it (it is typed"
        echo "there: mend the text):"
        differences "$scratch/expected" "$scratch/block"
        exit 1
    fi
}

# roff_text: what puts the worked example into the manual
# (cmake/roff_text.cmake) makes roff that a reader of the manual sees as
# the text it was given: a fixture of each character that roff reads
# otherwise, at a line's start and inside it, unfilled as the manual's
# example is, in a page rendered as man renders one: groff -man, whose
# macros (an-old.tmac, then Debian's man.local) load at the page's .TH.
# On a terminal, ASCII (the Windows text's device too) or UTF-8, the
# fixture itself, line for line: a backslash that roff read as an escape,
# or a line that begins with a dot or a quote, which roff reads as a
# request, is lost there. There groff 1.22's man macros set a bare hyphen
# and quote as ASCII ones; printed (man -t, PostScript), as on a terminal
# by groff 1.23, a bare hyphen is a hyphen and a bare quote a curly one,
# so there each hyphen of the text must be the minus sign and each quote
# the ASCII one, in turn.
# Its fault: any one rule of cmake/roff_text.cmake taken out.
check_roff_text() {
    needs groff
    local device
    printf '%s\n' 'a - hyphen, -- two, a rule: ----------' '.a dot that begins a line' \
        "'a quote that begins a line" 'a \\ pair, a \ backslash, \n and \e' "a quote ' and a dot . inside" \
        '%d and 100% and @' >"$scratch/fixture"
    cmake -DINPUT="$scratch/fixture" -DOUTPUT="$scratch/roff" -P cmake/roff_text.cmake
    # Between two lines of its own, which the page's header and footer surround.
    { printf '.TH TEXT 1\n.nf\nbegin\n'; cat "$scratch/roff"; printf 'end\n'; } >"$scratch/page"
    { echo begin; cat "$scratch/fixture"; echo end; } >"$scratch/expected-text"
    for device in ascii utf8; do
        groff -man -T"$device" -P-cbou -ww "$scratch/page" >"$scratch/page-$device" 2>"$scratch/warnings-$device" \
            || { cat "$scratch/warnings-$device"; echo "groff -man -T$device fails on the page"; exit 1; }
        sed -n '/^begin$/,/^end$/p' "$scratch/page-$device" >"$scratch/text-$device"
        if ! cmp -s "$scratch/expected-text" "$scratch/text-$device"; then
            head -n 5 "$scratch/warnings-$device"
            echo "groff -man -T$device renders the roff of cmake/roff_text.cmake otherwise than the text it was given:"
            differences "$scratch/expected-text" "$scratch/text-$device"
            exit 1
        fi
    done
    # Each hyphen and quote of the text, line by line, by groff's name of
    # the glyph that sets it: \- the minus sign, aq the ASCII quote, hy a
    # hyphen, cq and oq curly quotes. groff's output (groff_out(5)) sets
    # text with t and u, a character with c, a named glyph with C, and
    # ends a line with n.
    awk '{ line = ""; n = split($0, c, "")
           for (i = 1; i <= n; i++) if (c[i] == "-") line = line " \\-"; else if (c[i] == "\047") line = line " aq"
           if (line != "") print substr(line, 2) }' "$scratch/fixture" >"$scratch/expected-glyphs"
    groff -man -Tps -Z -ww "$scratch/page" >"$scratch/page-ps" 2>"$scratch/warnings-ps" \
        || { cat "$scratch/warnings-ps"; echo 'groff -man -Tps fails on the page'; exit 1; }
    awk '/^C/ { name = substr($0, 2); if (name ~ /^(\\-|aq|hy|cq|oq|lq|rq|en|em)$/) line = line " " name; next }
         /^[tc]/ { text = substr($0, 2) }
         /^u/ { text = $0; sub(/^u[-0-9]+ /, "", text) }
         /^[tcu]/ { n = split(text, c, "")
                    for (i = 1; i <= n; i++)
                        if (c[i] == "-") line = line " hy"; else if (c[i] == "\047") line = line " cq"
                        else if (c[i] == "`") line = line " oq" }
         /^n/ { if (line != "") print substr(line, 2); line = "" }' "$scratch/page-ps" >"$scratch/glyphs"
    if ! cmp -s "$scratch/expected-glyphs" "$scratch/glyphs"; then
        echo 'printed (groff -man -Tps), the roff of cmake/roff_text.cmake sets the hyphens and quotes of the'
        echo 'text, line by line, as other glyphs than the minus sign (\-) and the ASCII quote (aq):'
        differences "$scratch/expected-glyphs" "$scratch/glyphs"
        exit 1
    fi
}

# static_pie RECORD: the portable build's record is a static PIE.
# Its fault: -static in place of -static-pie (CMakeLists.txt).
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
# Its fault: a call that needs another library (std::pow, libm).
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

# hardening RECORD FRAME CPU [OPTIONS...]: what it built has the
# properties that Debian's hardening gives a program, read from the
# binaries, not from the flags (docs/design.md: What the hardening check
# reads). hardening-check finds PIE, the stack protector, fortify, RELRO
# and immediate binding in RECORD, but those that OPTIONS say this build
# cannot have. On x86 (CPU), which hardening-check cannot see them on,
# two more, read from the code: control flow protection is an endbr64
# (endbr32) at the start of record's main, which the compilers put there
# for -fcf-protection alone; stack clash protection is FRAME, a frame of
# many pages built with record's flags, taking its stack a page at a time.
# A property the toolchain gives by default stays when its flag is taken
# out: Debian's gcc and clang make a PIE, and Debian's linker makes RELRO.
# Its fault: a hardening flag of cmake/flags.cmake taken out whose property
# the toolchain does not give: -fstack-protector-strong, _FORTIFY_SOURCE,
# -z now, -fcf-protection, -fstack-clash-protection; PIE in the clang tree
# alone, which builds as a compiler without default PIE does; -z relro in
# no tree.
check_hardening() {
    needs hardening-check objdump
    local record=$1 frame=$2 cpu=$3 first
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
    # Its first instruction: an endbr further in marks no entry.
    first=$(sed -n '/<main>:$/{n;p;q}' "$scratch/main.s")
    if [[ $first != *endbr64* && $first != *endbr32* ]]; then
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

# files_are WHAT LIST EXPECTED [SOURCES]: the file LIST holds the lines
# of the file EXPECTED, in any order, and no others, or the check fails
# showing where they differ, and the SOURCES where what they list comes
# from (cmake/install.cmake unless given).
files_are() {
    LC_ALL=C sort "$2" >"$scratch/actual-files"
    LC_ALL=C sort "$3" >"$scratch/expected-files"
    if ! cmp -s "$scratch/expected-files" "$scratch/actual-files"; then
        echo "$1 holds other lines than expected:"
        differences "$scratch/expected-files" "$scratch/actual-files" missing: 'not expected:'
        echo "(${4:-cmake/install.cmake})"
        exit 1
    fi
}

# typed_members: the package's members as tests/checks/deb-members types
# them, its lines but the comments, in $scratch/typed-members; the paths
# of its files (not its folders), without the leading ./, in
# $scratch/typed-files.
typed_members() {
    found -v -E '^(#|$)' tests/checks/deb-members >"$scratch/typed-members" \
        || { echo 'tests/checks/deb-members lists no member'; exit 1; }
    sed -n 's|^[^d][^ ]* [^ ]* \./||p' "$scratch/typed-members" >"$scratch/typed-files"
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
    # Links too: an installed link is a file a user gets.
    find "$destdir" ! -type d -printf '%P\n' >"$scratch/installed"
}

# package_install: this tree's install, stripped, with Debian's prefix,
# holds the files of the package's members (tests/checks/deb-members) at
# their paths and no others; its record has no .comment section and
# writes the example's output.
# Its fault: a file more, elsewhere or a link; the strip undone.
check_package_install() {
    typed_members
    installs "$tree" "$scratch/root" --prefix /usr --strip
    files_are 'the install tree (--prefix /usr --strip)' "$scratch/installed" "$scratch/typed-files" \
        'cmake/install.cmake; the files a package holds: tests/checks/deb-members'
    no_comment 'the installed record' "$scratch/root/usr/bin/record"
    writes_example 'the installed record' 'the install: cmake/install.cmake; the texts: src/main.cpp' \
        "$scratch/root/usr/bin/record"
}

# package_folders CXX C: GNUInstallDirs' folders are honoured by install
# and by CPack, relative ones under the prefix and absolute ones as they
# stand: this source, configured through the program preset with the
# compilers CXX and C and each folder moved, installs and packages every
# file at the moved folder.
# Its fault: a DESTINATION typed in cmake/install.cmake.
check_package_folders() {
    needs cpack dpkg-architecture dpkg-deb dpkg-parsechangelog
    moved=$scratch/moved
    arch=$(dpkg-architecture -qDEB_HOST_ARCH)
    moves_to "$1" "$2" moved usr/moved
    moves_to "$1" "$2" /opt/record opt/record
}

# moves_to CXX C FOLDER UNDER: with BINDIR, MANDIR and DOCDIR moved into
# FOLDER, the install with the prefix /usr and the package put each file
# of the package's members under UNDER, each from the folder it has with
# Debian's prefix.
moves_to() {
    local folders=("-DCMAKE_INSTALL_BINDIR=$3/bin" "-DCMAKE_INSTALL_MANDIR=$3/man" "-DCMAKE_INSTALL_DOCDIR=$3/doc")
    typed_members
    sed -e "s|^usr/bin/|$4/bin/|" -e "s|^usr/share/man/|$4/man/|" -e "s|^usr/share/doc/record/|$4/doc/|" \
        "$scratch/typed-files" >"$scratch/moved-files"
    configure_moved "$1" "$2" "${folders[@]}"
    installs "$moved" "$scratch/moved-root" --prefix /usr
    files_are "the install with ${folders[*]}" "$scratch/installed" "$scratch/moved-files" \
        'cmake/install.cmake; the files a package holds: tests/checks/deb-members'
    package_files "$moved" "$arch"
    # Its files, not its folders.
    dpkg-deb -c "$scratch/package.deb" | awk '$1 !~ /^d/ {print $6}' >"$scratch/packaged"
    sed 's|^|./|' "$scratch/moved-files" >"$scratch/moved-members"
    files_are "the package with ${folders[*]}" "$scratch/packaged" "$scratch/moved-members" \
        'cmake/install.cmake; the files a package holds: tests/checks/deb-members'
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

# deb_name ARCH: the Debian package's name that packaging/release-files
# gives (its line "deb NAME"), at the changelog's version (VERSION), in
# $deb_name, and with ARCH put in (ARCH), in $deb_file.
deb_name() {
    local version
    awk '$1 == "deb" { lines++; name = $2; fields = NF } END { if (lines != 1 || fields != 2) exit 1; print name }' \
        packaging/release-files >"$scratch/deb-name" \
        || { echo 'packaging/release-files has no single line "deb NAME", the Debian package'"'"'s name'; exit 1; }
    version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
    deb_name=$(<"$scratch/deb-name")
    deb_name=${deb_name//VERSION/$version}
    deb_file=${deb_name//ARCH/$1}
}

# package_files TREE ARCH: the Debian package for ARCH that CPack makes in
# TREE, by the name packaging/release-files gives it, in
# $scratch/package.deb.
package_files() {
    rm -rf "$1/package"
    if ! (cd "$1" && cpack -G DEB -B "$1/package") >"$scratch/cpack.log" 2>&1; then
        tail -n 20 "$scratch/cpack.log"
        echo "cpack fails in $1 (cmake/packages.cmake, cmake/install.cmake; the whole log: $scratch/cpack.log)"
        exit 1
    fi
    deb_name "$2"
    if [ ! -f "$1/package/$deb_file" ]; then
        echo "cpack made no $deb_file, the name that packaging/release-files gives the Debian package, in"
        echo "$1/package; it made:"
        find "$1/package" -maxdepth 1 -type f -printf '%P\n'
        echo "(the name: packaging/release-files, which cmake/packages.cmake gives CPack)"
        exit 1
    fi
    cp "$1/package/$deb_file" "$scratch/package.deb"
}

# deb_holds WHAT DEB ARCH MAINTAINER [LINTIAN-OPTIONS...]: the Debian
# package DEB, for the architecture ARCH, is held whole: its members with
# their owners and modes exactly as tests/checks/deb-members types them (a
# file not root's, or a mode that install or CPack got wrong, is a fault
# in the user's /usr), the members of its control archive (no maintainer
# script), and its control fields, exactly as typed here, the version of
# the changelog's newest entry (by dpkg-parsechangelog), ARCH and
# MAINTAINER put in: a field more or one changed is a fault. The two that
# a build varies are held to the form they must have: Installed-Size a
# number of KiB, and Depends the C library alone, libc6 at a version, as
# record needs nothing else at run time (a link with --no-as-needed names
# libstdc++6 too); that version is then held to what the packaged program
# needs (depends_holds).
# Then lintian finds no fault in it at the levels where its tags for
# members not owned by root (an error) and for the compiler's .comment
# section kept (binary-has-unneeded-section, an info) fail.
deb_holds() {
    local what=$1 deb=$2 arch=$3 maintainer=$4 version
    shift 4
    version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
    # Mode, owner/group and path: the size and the time vary by build.
    dpkg-deb -c "$deb" >"$scratch/contents"
    awk '{ path = $6; for (i = 7; i <= NF; i++) path = path " " $i; print $1, $2, path }' "$scratch/contents" >"$scratch/members"
    typed_members
    files_are "the listing of the members of $what (mode, owner/group, path)" "$scratch/members" \
        "$scratch/typed-members" 'tests/checks/deb-members, cmake/install.cmake, cmake/packages.cmake'
    # dpkg-deb -I marks an executable member (a script) with a star.
    dpkg-deb -I "$deb" >"$scratch/info"
    awk '$2 == "bytes," && $4 == "lines" { if ($5 == "*") print "executable", $6; else print $5 }' \
        "$scratch/info" >"$scratch/control-members"
    printf '%s\n' control md5sums >"$scratch/expected-control-members"
    files_are "the listing of the control archive of $what" "$scratch/control-members" \
        "$scratch/expected-control-members" 'cmake/packages.cmake'
    # The control file as CPack writes it, in its order, with a blank line last.
    dpkg-deb -f "$deb" >"$scratch/fields"
    sed -E -e 's/^Installed-Size: [1-9][0-9]*$/Installed-Size: (KiB)/' \
        -e 's/^Depends: libc6 \(>= [0-9]+(\.[0-9]+)+\)$/Depends: libc6 (>= (version))/' \
        "$scratch/fields" >"$scratch/fields-in-form"
    printf '%s\n' "Architecture: $arch" 'Depends: libc6 (>= (version))' \
        'Description: asks for a personal record, one answer at a time, and echoes it' \
        ' record asks, one prompt at a time, for a number, a name, an age, a' \
        ' height and a weight, read from standard input, then prints them back' \
        ' in a fixed report on standard output. It reads any input, however' \
        ' long or malformed, in constant memory.' \
        "Maintainer: $maintainer" 'Package: record' 'Priority: optional' 'Section: utils' "Version: $version" \
        'Installed-Size: (KiB)' '' >"$scratch/expected-fields"
    if ! cmp -s "$scratch/expected-fields" "$scratch/fields-in-form"; then
        echo "the control fields of $what are not as expected (a number of KiB, a libc6 version in parentheses):"
        differences "$scratch/expected-fields" "$scratch/fields-in-form"
        echo "(the fields: cmake/packages.cmake; Depends: the link of record, CMakeLists.txt)"
        if [ "$maintainer" = "$project_maintainer" ] && ! found -q -x -F "Maintainer: $maintainer" "$scratch/fields"; then
            echo "(the Maintainer: the copyright holder of LICENSE with the address of cmake/texts.cmake,"
            echo "RECORD_CONTACT; a new one is typed too in packaging/changelog's trailer and in"
            echo "tests/checks/checks.sh, project_maintainer)"
        fi
        exit 1
    fi
    depends_holds "$what" "$deb"
    if ! lintian --fail-on error,warning,info --display-info "$@" "$deb" >"$scratch/lintian" 2>&1; then
        cat "$scratch/lintian"
        echo "lintian finds the faults above in $what (cmake/packages.cmake, cmake/install.cmake)"
        exit 1
    fi
}

# depends_holds WHAT DEB: the version of libc6 that the package DEB
# depends on is at least the newest GLIBC_ symbol version that its
# programs (its executable members) need, as readelf, which reads an ELF
# of any architecture, lists what each needs: a lower one lets the package
# install on a system where the program cannot start. (dpkg-shlibdeps may
# name a newer one: from the shlibs file of a cross C library, which has
# no symbols file, its own version.)
# Its fault: CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF with
# CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.2.5)" (cmake/packages.cmake),
# for a program that needs GLIBC_2.34.
depends_holds() {
    local what=$1 deb=$2 program depends needed
    rm -rf "$scratch/unpacked"
    dpkg-deb -x "$deb" "$scratch/unpacked"
    sed -n 's|^-..x[^ ]* [^ ]* \./||p' "$scratch/typed-members" >"$scratch/programs"
    : >"$scratch/glibc-versions"
    while IFS= read -r program; do
        readelf --version-info -W "$scratch/unpacked/$program" >"$scratch/version-info"
        sed -n 's/^ *0x[0-9a-f]*: *Name: GLIBC_\([0-9][0-9.]*\) .*/\1/p' "$scratch/version-info" >>"$scratch/glibc-versions"
    done <"$scratch/programs"
    sort -V "$scratch/glibc-versions" >"$scratch/glibc-sorted"
    needed=$(tail -n 1 "$scratch/glibc-sorted")
    [ -n "$needed" ] || { echo "readelf finds no GLIBC_ version that the programs of $what need"; exit 1; }
    depends=$(sed -n 's/^Depends: libc6 (>= \(.*\))$/\1/p' "$scratch/fields")
    if ! printf '%s\n' "$needed" "$depends" | sort -V -C; then
        echo "$what depends on libc6 (>= $depends), but its programs need GLIBC_$needed (readelf --version-info):"
        echo 'it installs where they cannot start (Depends: CPACK_DEBIAN_PACKAGE_SHLIBDEPS in cmake/packages.cmake,'
        echo 'and cmake/cross_deb_depends.cmake for a cross-built package)'
        exit 1
    fi
}

# The Maintainer that the project's packages name: LICENSE's copyright
# holder with the address of cmake/texts.cmake (RECORD_CONTACT), as
# packaging/changelog's trailer types it too.
project_maintainer='The record developers <record-developers@example.org>'

# package_deb [--architecture=ARCH] [--maintainer=MAINTAINER] [LACKS...]:
# the Debian package made from this tree, as deb_holds says, for ARCH (a
# cross tree's, as its toolchain was given it; else this machine's), naming
# MAINTAINER (a packager's own, RECORD_MAINTAINER; else the project's), but
# lintian's tag for the protection this build lacks by its kind, as the
# hardening check names them (fortify: the table of
# tests/checks/CMakeLists.txt). CPack's Debian generator finds the files
# to give dpkg-shlibdeps with file.
# Its fault: a dependency more (linked -Wl,--no-as-needed), a member's
# mode or owner changed, a control field more (cmake/packages.cmake).
check_package_deb() {
    needs cpack dpkg-architecture dpkg-deb dpkg-parsechangelog dpkg-shlibdeps file lintian readelf
    local value arch='' maintainer=$project_maintainer suppressed=()
    for value in "$@"; do
        case $value in
        --architecture=*) arch=${value#*=} ;;
        --maintainer=*) maintainer=${value#*=} ;;
        fortify) suppressed+=(--suppress-tags hardening-no-fortify-functions) ;;
        *) ;;
        esac
    done
    if [ -z "$arch" ]; then
        arch=$(dpkg-architecture -qDEB_HOST_ARCH)
    fi
    package_files "$tree" "$arch"
    deb_holds 'the Debian package' "$scratch/package.deb" "$arch" "$maintainer" "${suppressed[@]}"
}

# released_deb DEB: a Debian package of the release set, native or
# cross-built, as deb_holds says, for the architecture its name gives,
# which must be the release's name of it (packaging/release-files) at the
# changelog's version (the release stage runs it).
# Its fault: those of package_deb, in a package of the release set; a
# name other than packaging/release-files gives.
check_released_deb() {
    needs dpkg-deb dpkg-parsechangelog lintian readelf
    local file before after arch
    file=$(basename "$1")
    deb_name ARCH
    [[ $deb_name == *ARCH* ]] || { echo "packaging/release-files' Debian package ($deb_name) names no ARCH"; exit 1; }
    before=${deb_name%%ARCH*} after=${deb_name#*ARCH}
    arch=${file#"$before"}
    arch=${arch%"$after"}
    [[ $file == "$before$arch$after" && $arch =~ ^[a-z0-9]+$ ]] \
        || { echo "$1 is not named as packaging/release-files names the Debian package:"
             echo "expected: $deb_name (ARCH a Debian architecture)"
             echo "actual:   $file"
             exit 1
           }
    deb_holds "$1" "$1" "$arch" "$project_maintainer"
}

declare -F "check_$name" >/dev/null || { echo "no check $name"; exit 2; }
"check_$name" "$@"
