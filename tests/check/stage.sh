#!/usr/bin/env bash
# tests/check/stage.sh STAGE: one stage of the test command, as CTest runs
# it (tests/check/CMakeLists.txt lists them). Its whole output goes to
# build/check/logs/STAGE.log; when it fails, it prints a screenful of what
# failed (the first failing test with its own output and the others'
# names, or the build's errors, or the check's reason) and the log's path. Each build lives in
# build/check/STAGE (or below it), never in a user's own tree. A test that
# skips fails, and so does a tool the stage needs that the machine lacks
# (.ci/run installs them all).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
checks=$root/build/check
fuzz_seconds=${FUZZ_SECONDS:-60}
native=$(dpkg --print-architecture)
stage=${1:?usage: tests/check/stage.sh STAGE}
log=$checks/logs/$stage.log
told=$checks/logs/$stage.told

# ---- what a failure shows: written to descriptor 3, the screen

# The screen's share of a failure; `told` records that something was said.
tell() {
    printf '%s\n' "$@" >&3
    : >"$told"
}

fail() {
    echo "check: $*"
    tell "check $stage: $*"
    exit 1
}

# Each command a stage runs must be there: a missing one fails, by name.
need() {
    local missing=()
    for command in "$@"; do
        command -v "$command" >/dev/null || missing+=("$command")
    done
    [ ${#missing[@]} -eq 0 ] || fail "not installed: ${missing[*]} (bash .ci/run installs every package)"
}

# build_tree TREE CONFIGURE-ARGUMENTS... [-- BUILD-ARGUMENTS...]: configures
# and builds a tree, warnings as errors; a failed build shows its first
# errors.
build_tree() {
    local tree=$1 configure=() build=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        configure+=("$1")
        shift
    done
    [ $# -eq 0 ] || shift
    build=("$@")
    if ! cmake "${configure[@]}" -B "$tree" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON || ! cmake --build "$tree" "${build[@]}"; then
        tell "check $stage: the build in $tree failed; its first errors:" \
            "$(grep -E -m 12 'error|Error' "$log" | cut -c1-200)"
        exit 1
    fi
}

# Runs a tree's tests with ctest's ARGUMENTS. A failure shows the first
# failing test with its own output, and names the rest.
run_tests() {
    local tree=$1
    shift
    if ctest --test-dir "$tree" --output-on-failure --no-tests=error "$@"; then
        return 0
    fi
    local failed=() name
    mapfile -t failed < <(sed 's/^[0-9]*://' "$tree/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
    {
        echo "check $stage: ${#failed[@]} tests failed in $tree"
        # The first one's own output, as ctest printed it under its result
        # line, less GoogleTest's frame.
        echo "---- ${failed[0]:-}"
        awk -v name="${failed[0]:-}" '
            index($0, ": " name " ") && /Test +#[0-9]+:/ && !/Passed/ { inside = 1; next }
            inside && (/^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#/ || /tests passed, /) { exit }
            inside { print }' "$log" \
            | grep -v -E '^\[(==========|----------| RUN      |       OK )\]|^Note: Google Test filter|^Running main|^$|listed below|FAILED TEST|^\[  PASSED  \] 0 tests' \
            | head -n 36 || true
        for name in "${failed[@]:1:8}"; do
            echo "---- also $name"
        done
        [ ${#failed[@]} -le 9 ] || echo "---- and $((${#failed[@]} - 9)) more"
    } >&3
    : >"$told"
    exit 1
}

# The program loads the C library and nothing else (but the dynamic loader,
# which some targets name too: on arm64 it holds the stack protector's guard).
loads_libc_alone() {
    local needed loader
    loader=$(readelf -l "$1" | sed -n 's|.*Requesting program interpreter: .*/\(.*\)\]|\1|p')
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -x -F "$loader" || true)
    [ "$needed" = "libc.so.6" ] || fail "$1 needs more than libc.so.6: $needed"
}

# hardening-check on a program; what it reports for each build, and why,
# is explained in docs/design.md ("What hardening-check says").
hardened() {
    hardening-check "$@" || fail "hardening-check finds a protection missing in ${*: -1} (docs/design.md)"
}

# The project's own sources in a tree's compile commands (not GoogleTest's,
# nor what the build writes).
sources_of() {
    python3 - "$root" "$1" <<'EOF'
import json, os, sys
root, commands = sys.argv[1], json.load(open(sys.argv[2]))
files = {os.path.relpath(os.path.join(c["directory"], c["file"]), root) for c in commands}
print("\n".join(sorted(f for f in files if not f.startswith(("..", "build/")))))
EOF
}

# clang-tidy on FILES... with ARGUMENTS after --; its findings on screen.
tidy() {
    local files=() extra=()
    while [ "$1" != -- ]; do
        files+=("$1")
        shift
    done
    shift
    extra=("$@")
    local findings
    if ! findings=$(printf '%s\n' "${files[@]}" | xargs -P 2 -n 1 clang-tidy --quiet \
        --extra-arg=-Wno-unknown-warning-option "${extra[@]}" 2>&1); then
        echo "$findings"
        tell "check $stage: clang-tidy (.clang-tidy) finds:" "$(grep -E -A3 'warning:|error:' <<<"$findings" | head -n 30)"
        exit 1
    fi
    echo "$findings"
}

# README.md's marked example block is data/'s worked example: the answers
# of data/example.input given by printf, then data/example.output.
readme_example_is_the_example() {
    local shown expected
    shown=$(awk -v block=example -f tests/check/marked_block.awk README.md) \
        || fail "README.md has no single block marked <!-- check: example -->"
    expected=$(printf "$ printf '%s' | record\n" "$(sed -z 's/\n/\\n/g' data/example.input)"; cat data/example.output)
    if [ "$shown" != "$expected" ]; then
        tell "check quick: README.md's example block is not data/example.input and data/example.output" \
            "$(diff <(echo "$expected") <(echo "$shown") | head -n 12 | sed 's/^</data:  /; s/^>/README:/')"
        exit 1
    fi
}

# ---- the stages

stage_quick() {
    need clang-format cppcheck groff dpkg-parsechangelog dpkg-architecture readelf
    local unformatted
    if ! unformatted=$(find src tests -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run --Werror 2>&1); then
        tell "check quick: clang-format (.clang-format) would change:" "$(grep -E '^[^ ].*error:' <<<"$unformatted" | head -n 10)"
        exit 1
    fi
    local tree=$checks/quick
    build_tree "$tree" -S . -DRECORD_TESTS=OFF
    # The program on the worked example: a changed text fails here first.
    if ! "$tree/record" <data/example.input | cmp -s - data/example.output; then
        tell "check quick: record writes another output for data/example.input than data/example.output holds" \
            "(the program's texts are in src/main.cpp)" \
            "$(diff <("$tree/record" <data/example.input; echo) <(cat data/example.output; echo) | head -n 20 \
                | sed 's/^</actual:  /; s/^>/expected:/')"
        exit 1
    fi
    # The version is set once, in project(); the changelog's newest entry
    # must name it, and the manual's source may not type it, nor a date.
    local version changelog_version
    version=$(cat "$tree/VERSION")
    changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
    [ "$changelog_version" = "$version" ] \
        || fail "packaging/changelog's newest entry is $changelog_version, the project is $version"
    if grep -n -F "$version" man/record.1.in || grep -n -E '(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* [0-9]{4}' man/record.1.in; then
        fail "man/record.1.in types a version or a date; they come from project() and packaging/changelog"
    fi
    # The copyright's year and holder are typed in LICENSE alone; the build
    # takes them from there into every text that shows them.
    local copyright typed
    copyright=$(sed -n 's/^Copyright (c) //p' LICENSE)
    [ -n "$copyright" ] || fail "LICENSE has no line \"Copyright (c) YEAR HOLDER\""
    typed=$(grep -r -l -F --exclude-dir=build --exclude-dir=.git --exclude=LICENSE "$copyright" . || true)
    [ -z "$typed" ] || fail "${typed//$'\n'/, } type \"$copyright\", which comes from LICENSE (CMakeLists.txt: RECORD_COPYRIGHT)"
    readme_example_is_the_example
    # On a machine of each release architecture the set has a name for
    # each file: the plan says so, or names the file written twice.
    bash tools/release.sh --plan || fail "the release's plan fails: $(tail -n 1 "$log")"
    for rendering in 0 1; do
        local warnings
        warnings=$(groff -man -ww -z -rwindows=$rendering "$tree/record.1" 2>&1)
        [ -z "$warnings" ] || fail "groff warns of the manual (windows=$rendering): $warnings"
    done
    cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/ \
        || fail "cppcheck finds a fault in src/ (above, in $log)"
}

# clang-tidy (.clang-tidy) on every file the Linux build compiles, tests and
# fuzzers too. The builds are g++'s, whose own warnings clang does not know.
stage_tidy() {
    need clang-tidy python3
    local tree=$checks/tidy
    cmake -S . -B "$tree" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    mapfile -t files < <(sources_of "$tree/compile_commands.json")
    tidy "${files[@]}" -- -p "$tree"
}

stage_default() {
    need readelf hardening-check
    local tree=$checks/default
    build_tree "$tree" --preset default
    run_tests "$tree"
    loads_libc_alone "$tree/record"
    hardened --nocfprotection "$tree/record"
}

# Only the link differs from the default build: the program and the tests
# that start it.
stage_portable() {
    need file
    local tree=$checks/portable
    build_tree "$tree" --preset portable -- --target record record_test console_test
    run_tests "$tree" -L '^(record_test|console_test)$'
    file "$tree/record" | grep -q 'static-pie linked' || fail "$tree/record is not a static PIE"
}

stage_clang() {
    need clang++ readelf hardening-check
    local tree=$checks/clang
    CXX=clang++ build_tree "$tree" -S .
    run_tests "$tree"
    loads_libc_alone "$tree/record"
    hardened --nocfprotection --nofortify "$tree/record"
}

# As debhelper's CMake build does: no build type of ours, the flags from
# dpkg-buildflags, CPPFLAGS passed with the compiler's flags.
packager_build() {
    local tree=$1 options=$2
    (
        eval "$(DEB_BUILD_OPTIONS=$options dpkg-buildflags --export=sh)"
        export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
        build_tree "$tree" -S . -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
        run_tests "$tree"
    )
    loads_libc_alone "$tree/record"
}
stage_packager() {
    need dpkg-buildflags readelf hardening-check
    packager_build "$checks/packager/plain" ""
    hardened --nocfprotection "$checks/packager/plain/record"
    packager_build "$checks/packager/noopt" noopt
    hardened --nocfprotection --nofortify "$checks/packager/noopt/record"
}

stage_sanitize() {
    need clang++
    local tree=$checks/sanitize
    build_tree "$tree" --preset sanitize
    run_tests "$tree"
}

# Both fuzzers at once, one on each core, from the end-to-end table's seeds.
stage_fuzz() {
    need clang++
    local tree=$checks/fuzz
    build_tree "$tree" --preset fuzz
    mkdir -p "$tree/seeds" "$tree/corpus-record" "$tree/corpus-numbers"
    "$tree/tests/fuzz/write_seeds" "$tree/seeds"
    local pids=() fuzzer
    for fuzzer in record numbers; do
        "$tree/tests/fuzz/fuzz_$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix="$tree/" "$tree/corpus-$fuzzer" "$tree/seeds" >"$tree/fuzz_$fuzzer.log" 2>&1 &
        pids+=($!)
    done
    local failed=""
    for fuzzer in record numbers; do
        wait "${pids[0]}" || failed+=" fuzz_$fuzzer"
        pids=("${pids[@]:1}")
    done
    tail -n 12 "$tree/fuzz_record.log" "$tree/fuzz_numbers.log"
    if [ -n "$failed" ]; then
        tell "check fuzz: the fuzzers found a fault:$failed; the input is $tree/crash-*, which goes into tests/fuzz/regressions/NAME/ with the fix" \
            "$(grep -h -B2 -A8 -E 'ERROR|broken|abort' "$tree"/fuzz_*.log | head -n 24)"
        exit 1
    fi
}

# record.exe's tests under Wine, in this tree's own prefix.
stage_windows() {
    need wine tmux groff clang-tidy python3 localedef
    local tree=$checks/windows
    build_tree "$tree" --preset mingw
    run_tests "$tree"
    # The sources that hold Windows code, against MinGW-w64's own headers,
    # as found by its compiler: those only the Windows build compiles, and
    # those with code for _WIN32.
    cmake -S . -B "$tree/linux-sources" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    local compiler files=() headers=()
    compiler=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' \
        "$tree/compile_commands.json")
    while read -r file; do
        if ! grep -q -x -F "$file" <(sources_of "$tree/linux-sources/compile_commands.json") || grep -q _WIN32 "$file"; then
            files+=("$file")
        fi
    done < <(sources_of "$tree/compile_commands.json")
    while read -r directory; do
        headers+=(--extra-arg=-isystem"$directory")
    done < <(echo | "$compiler" -xc++ -E -v - 2>&1 \
        | sed -n '/search starts here/,/End of search/s/^ //p' | grep -e '/c++' -e 'mingw32/include$')
    tidy "${files[@]}" -- -p "$tree" --extra-arg=--target="$(basename "$compiler" | sed 's/-g++.*//')" "${headers[@]}"
}

stage_cross() {
    local arch=$1 triplet cpu
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    cpu=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
    need "$triplet-g++" "qemu-$(cmake -DCPU="$cpu" -P cmake/qemu.cmake)" readelf
    local tree=$checks/cross-$arch
    build_tree "$tree" -S . --toolchain cmake/debian-cross.cmake -DRECORD_DEBIAN_ARCH="$arch" \
        -DCMAKE_BUILD_TYPE=Release
    run_tests "$tree"
    loads_libc_alone "$tree/record"
}

# The default build's install tree and package; lintian reads every
# package of the release set, this one's twin among them.
stage_package() {
    need cpack dpkg-deb python3
    local tree=$checks/default version staging
    version=$(cat "$tree/VERSION")
    staging=$checks/package/staging
    rm -rf "$staging"
    cmake --install "$tree" --prefix "$staging"
    for file in share/man/man1/record.1.gz share/doc/record/copyright share/doc/record/changelog.gz; do
        [ -f "$staging/$file" ] || fail "the install tree has no $file"
    done
    "$staging/bin/record" <data/example.input | cmp - data/example.output \
        || fail "the installed record writes another output for data/example.input than data/example.output holds"
    (cd "$tree" && cpack -G DEB -B "$checks/package")
    local deb=$checks/package/record_${version}_${native}.deb
    dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= ' || fail "$deb has no versioned libc6 dependency"
}

# The benchmark's check and its instruction counts (bench/bench.py
# --instructions): record and the C baseline write the same bytes for the
# example, and each build stays within its share of the baseline's
# instructions. Its table is what tests/check.sh shows after the summary.
stage_bench() {
    need valgrind cc python3
    local summary=$checks/logs/bench.summary
    rm -f "$summary"
    if ! python3 bench/bench.py --instructions --work "$checks/bench" >"$checks/bench.out" 2>&1; then
        cat "$checks/bench.out"
        tell "check bench: the benchmark fails:" "$(tail -n 16 "$checks/bench.out")"
        exit 1
    fi
    cat "$checks/bench.out"
    { echo "bench (bench/bench.py --instructions):"; sed -n '/^Whole run/,$p' "$checks/bench.out"; } >"$summary"
}

stage_release() {
    need git diffoscope lintian wine python3 unshare
    bash tests/check/release.sh || fail "the release set fails its check: $(tail -n 3 "$log" | tr '\n' ' ')"
}

run_stage() {
    case $1 in
    cross-*) stage_cross "${1#cross-}" ;;
    *) "stage_$1" ;;
    esac
}

mkdir -p "$checks/logs"
rm -f "$told"
exec 3>&1
status=0
# In the background, so that the stage keeps its set -e (a subshell tested
# with || would lose it).
(run_stage "$stage") >"$log" 2>&1 &
wait $! || status=$?
if [ $status -ne 0 ]; then
    [ -e "$told" ] || printf 'check %s: failed; the end of its log:\n%s\n' "$stage" "$(tail -n 15 "$log")"
    echo "full log: $log"
fi
rm -f "$told"
exit $status
