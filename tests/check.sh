#!/usr/bin/env bash
# bash tests/check.sh [--list | STAGE...]: builds and runs every test and
# check, with the project's warnings as errors. With no STAGE it runs them
# all; given stages, it runs those and the stages they need. The checks of
# seconds come first and alone, so that a slip fails at once; then two
# stages at a time share the machine's cores, each writing its log to
# build/check/logs/STAGE.log, shown whole when the stage fails. Each build
# lives in build/check/STAGE (or below it), never in a user's own tree. At
# the end, one line per stage: its result and its time. The stages:
#
#   quick         formatting, the version against the changelog, README's
#                 example against data/example.json, the man page's
#                 source and groff warnings, cppcheck
#   tidy          clang-tidy on every file the Linux build compiles
#   default       the release build, its tests, the link and hardening
#   windows       the MinGW build, its tests under Wine (those that start
#                 record.exe alone), and
#                 clang-tidy on the sources that hold Windows code
#   portable      the static-pie build and the tests that start it
#   clang         built with clang, its tests, the link and hardening
#   packager      built as a Debian packager builds it, with and without
#                 DEB_BUILD_OPTIONS=noopt; tests, link and hardening
#   sanitize      the tests under AddressSanitizer and UBSan
#   fuzz          both fuzzers side by side, FUZZ_SECONDS each (60)
#   package       the install tree and the .deb (needs default)
#   release       the release set, tests/check/release.sh (needs windows)
#   cross-ARCH    for each architecture in tests/check/cross-architectures:
#                 the cross build and its tests under qemu-user
#
# A test that skips fails the stage, and so does a tool a stage needs that
# the machine lacks (.ci/run installs them all).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
checks=$root/build/check
fuzz_seconds=${FUZZ_SECONDS:-60}
native=$(dpkg --print-architecture)

cross_stages=()
for arch in $(cat tests/check/cross-architectures); do
    [ "$arch" = "$native" ] || cross_stages+=("cross-$arch")
done
# In the order they start: the long ones early, so that the release set,
# which waits for the Windows build, runs beside the cross builds.
all_stages=(quick tidy default windows portable clang packager sanitize fuzz package release "${cross_stages[@]}")
declare -A needs=([package]=default [release]=windows)

# ---- helpers, for the stages below

fail() {
    echo "check: $*" >&2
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

# Runs a tree's tests with ctest's ARGUMENTS; a test that did not run
# (skipped, or not built) fails. Not through a test preset: ctest would
# then use the preset's own tree, where there is one.
run_tests() {
    local tree=$1
    shift
    ctest --test-dir "$tree" --output-on-failure --no-tests=error "$@" | tee "$tree/ctest.log"
    if grep -q 'did not run' "$tree/ctest.log"; then
        fail "tests that did not run in $tree: $(sed -n '/did not run/,$s/^\t *[0-9]* - //p' "$tree/ctest.log" | tr '\n' ' ')"
    fi
}

# The program loads the C library and nothing else (but the dynamic loader,
# which some targets name too: on arm64 it holds the stack protector's guard).
loads_libc_alone() {
    local needed loader
    loader=$(readelf -l "$1" | sed -n 's|.*Requesting program interpreter: .*/\(.*\)\]|\1|p')
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -x -F "$loader" || true)
    [ "$needed" = "libc.so.6" ] || fail "$1 needs more than libc.so.6: $needed"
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

tidy=(clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option)

# ---- the stages

stage_quick() {
    need clang-format cppcheck groff dpkg-parsechangelog python3
    find src tests -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run --Werror
    local tree=$checks/quick
    cmake -S . -B "$tree" -DRECORD_TESTS=OFF -DRECORD_WERROR=ON >/dev/null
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
    python3 tests/check/examples.py README.md
    for rendering in 0 1; do
        local warnings
        warnings=$(groff -man -ww -z -rwindows=$rendering "$tree/record.1" 2>&1)
        [ -z "$warnings" ] || fail "groff warns of the manual (windows=$rendering): $warnings"
    done
    cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/
}

# clang-tidy (.clang-tidy) on every file the Linux build compiles, tests and
# fuzzers too. The builds are g++'s, whose own warnings clang does not know.
stage_tidy() {
    need clang-tidy python3
    local tree=$checks/tidy
    cmake -S . -B "$tree" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DRECORD_WERROR=ON >/dev/null
    sources_of "$tree/compile_commands.json" | xargs -P 2 -n 1 "${tidy[@]}" -p "$tree"
}

stage_default() {
    need readelf hardening-check
    local tree=$checks/default
    cmake --preset default -B "$tree" -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2
    run_tests "$tree" -j 2
    loads_libc_alone "$tree/record"
    # Debian 12's C library objects carry no CET marking, so the
    # control-flow line cannot say yes for any program here.
    hardening-check --nocfprotection "$tree/record"
}

# Only the link differs from the default build: the program and the tests
# that start it.
stage_portable() {
    need file
    local tree=$checks/portable
    cmake --preset portable -B "$tree" -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2 --target record record_test console_test
    run_tests "$tree" -j 2 -R '^(record_test|console_test)$'
    file "$tree/record" | grep -q 'static-pie linked' || fail "$tree/record is not a static PIE"
}

stage_clang() {
    need clang++ readelf hardening-check
    local tree=$checks/clang
    CXX=clang++ cmake -S . -B "$tree" -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2
    run_tests "$tree" -j 2
    loads_libc_alone "$tree/record"
    # glibc 2.36 fortifies snprintf through a GCC builtin that clang lacks,
    # and the program's other fortifiable calls have sizes the compiler
    # cannot see: hardening-check finds no protected function here.
    hardening-check --nocfprotection --nofortify "$tree/record"
}

# As debhelper's CMake build does: no build type of ours, the flags from
# dpkg-buildflags, CPPFLAGS passed with the compiler's flags.
packager_build() {
    local tree=$1 options=$2
    (
        eval "$(DEB_BUILD_OPTIONS=$options dpkg-buildflags --export=sh)"
        export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
        cmake -S . -B "$tree" -DRECORD_WERROR=ON -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
        cmake --build "$tree" --parallel 2
        run_tests "$tree" -j 2
    )
    loads_libc_alone "$tree/record"
}
stage_packager() {
    need dpkg-buildflags readelf hardening-check
    packager_build "$checks/packager/plain" ""
    hardening-check --nocfprotection "$checks/packager/plain/record"
    packager_build "$checks/packager/noopt" noopt
    # Without optimisation there is no _FORTIFY_SOURCE: dpkg-buildflags
    # drops it, and glibc needs the optimiser to see buffer sizes.
    hardening-check --nocfprotection --nofortify "$checks/packager/noopt/record"
}

stage_sanitize() {
    need clang++
    local tree=$checks/sanitize
    cmake --preset sanitize -B "$tree" -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2
    run_tests "$tree" -j 2
}

# Both fuzzers at once, one on each core, from the end-to-end table's seeds.
stage_fuzz() {
    need clang++
    local tree=$checks/fuzz
    cmake --preset fuzz -B "$tree" -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2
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
    [ -z "$failed" ] || fail "the fuzzers found a fault:$failed (see $tree/fuzz_*.log and $tree/crash-*)"
}

# The tests that start record.exe run alone (RUN_SERIAL): under load, Wine
# has failed to start a process now and then.
stage_windows() {
    need wine tmux groff clang-tidy python3
    local tree=$checks/windows
    cmake --preset mingw -B "$tree" -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2
    run_tests "$tree" -j 2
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
    printf '%s\n' "${files[@]}" | xargs -P 2 -n 1 "${tidy[@]}" -p "$tree" \
        --extra-arg=--target="$(basename "$compiler" | sed 's/-g++.*//')" "${headers[@]}"
}

stage_cross() {
    local arch=$1 triplet cpu
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    cpu=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
    need "$triplet-g++" "qemu-$(cmake -DCPU="$cpu" -P cmake/qemu.cmake)" readelf
    local tree=$checks/cross-$arch
    cmake -S . -B "$tree" --toolchain cmake/debian-cross.cmake -DRECORD_DEBIAN_ARCH="$arch" \
        -DCMAKE_BUILD_TYPE=Release -DRECORD_WERROR=ON
    cmake --build "$tree" --parallel 2
    run_tests "$tree" -j 2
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
    python3 data/example.py input | "$staging/bin/record" | cmp - <(python3 data/example.py output) \
        || fail "the installed record writes another report than data/example.json holds"
    (cd "$tree" && cpack -G DEB -B "$checks/package")
    local deb=$checks/package/record_${version}_${native}.deb
    dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= ' || fail "$deb has no versioned libc6 dependency"
}

stage_release() {
    need git diffoscope lintian wine python3
    bash tests/check/release.sh "$checks/windows"
}

run_stage() {
    case $1 in
    cross-*) stage_cross "${1#cross-}" ;;
    *) "stage_$1" ;;
    esac
}

# ---- what to run

if [ "${1:-}" = "--list" ]; then
    printf '%s\n' "${all_stages[@]}"
    exit 0
fi
if [ $# -gt 0 ]; then
    wanted=("$@")
else
    wanted=("${all_stages[@]}")
fi
declare -A chosen=()
for stage in "${wanted[@]}"; do
    printf '%s\n' "${all_stages[@]}" | grep -q -x -F -- "$stage" \
        || fail "no stage '$stage'; bash tests/check.sh --list names them"
    chosen[$stage]=1
    [ -z "${needs[$stage]:-}" ] || chosen[${needs[$stage]}]=1
done
order=()
for stage in "${all_stages[@]}"; do
    [ -z "${chosen[$stage]:-}" ] || order+=("$stage")
done

mkdir -p "$checks/logs"
declare -A result=() seconds=() started=() pid_of=()
summary() {
    echo "== stages"
    for stage in "${order[@]}"; do
        printf '  %-14s %-28s %5s s\n' "$stage" "${result[$stage]:-not run}" "${seconds[$stage]:-}"
    done
}
finished() { # STAGE STATUS
    local stage=$1
    seconds[$stage]=$((SECONDS - started[$stage]))
    if [ "$2" -eq 0 ]; then
        result[$stage]=passed
        echo "== $stage: passed in ${seconds[$stage]} s"
    else
        result[$stage]=FAILED
        echo "== $stage: FAILED after ${seconds[$stage]} s; its log, $checks/logs/$stage.log:"
        cat "$checks/logs/$stage.log"
    fi
}
start() {
    local stage=$1
    started[$stage]=$SECONDS
    echo "== $stage: started"
    (run_stage "$stage") >"$checks/logs/$stage.log" 2>&1 &
    pid_of[$!]=$stage
}

# The quick checks alone and first: a slip stops everything at once.
if [ "${order[0]}" = quick ]; then
    order_rest=("${order[@]:1}")
    started[quick]=$SECONDS
    echo "== quick: started"
    status=0
    # In the background, so that the stage keeps its set -e (a subshell
    # tested with || would lose it).
    (run_stage quick) >"$checks/logs/quick.log" 2>&1 &
    wait $! || status=$?
    finished quick $status
    if [ $status -ne 0 ]; then
        summary
        exit 1
    fi
else
    order_rest=("${order[@]}")
fi

# Then two at a time, each as soon as what it needs has passed.
pending=("${order_rest[@]}")
running=0
while [ ${#pending[@]} -gt 0 ] || [ $running -gt 0 ]; do
    while [ $running -lt 2 ]; do
        next=""
        for index in "${!pending[@]}"; do
            stage=${pending[$index]}
            need_stage=${needs[$stage]:-}
            if [ -n "$need_stage" ] && [ "${result[$need_stage]:-}" != passed ]; then
                if [ -n "${result[$need_stage]:-}" ]; then
                    result[$stage]="not run: $need_stage failed"
                    unset 'pending[index]'
                fi
                continue
            fi
            next=$stage
            unset 'pending[index]'
            break
        done
        pending=("${pending[@]}")
        [ -n "$next" ] || break
        start "$next"
        running=$((running + 1))
    done
    [ $running -gt 0 ] || break
    status=0
    wait -n -p done_pid || status=$?
    running=$((running - 1))
    finished "${pid_of[$done_pid]}" $status
done

summary
for stage in "${order[@]}"; do
    [ "${result[$stage]:-}" = passed ] || fail "not every stage passed"
done
echo "== every check passed"
