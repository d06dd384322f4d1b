#!/usr/bin/env bash
# Builds and runs every test, with the project's warnings as errors: the
# suite on the default and the portable build, a clang build and the two
# builds a Debian packager makes, with their link and hardening checks; the
# formatting and static analysis; the suite under AddressSanitizer and
# UBSan; a bounded fuzz run (FUZZ_SECONDS for each fuzzer, 60 by default);
# the Windows build under Wine; the suite on every architecture in
# tests/cross-architectures under qemu-user; the man page, install tree and
# packages; and the release set (tests/check_release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-60}

# Configures a preset, or a tree (DIR CMAKE-ARGUMENTS...), with warnings as
# errors, builds it and runs its tests.
check_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" -DRECORD_WERROR=ON "$@"
    cmake --build --preset "$preset" --parallel 2
    ctest --preset "$preset"
}
check_tree() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DRECORD_WERROR=ON "$@"
    cmake --build "$dir" --parallel 2
    ctest --test-dir "$dir" --output-on-failure --no-tests=error
}
# The program loads the C library and nothing else (but the dynamic loader,
# which some targets name too: on arm64 it holds the stack protector's guard).
loads_libc_alone() {
    local needed loader
    loader=$(readelf -l "$1" | sed -n 's|.*Requesting program interpreter: .*/\(.*\)\]|\1|p')
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -x -F "$loader" || true)
    if [ "$needed" != "libc.so.6" ]; then
        echo "$1 needs more than libc.so.6:" $needed
        exit 1
    fi
}

echo "== release build and tests"
check_preset default

echo "== portable (static-pie) build and tests"
check_preset portable
file build/portable/record | grep -q 'static-pie linked'

echo "== link and hardening"
loads_libc_alone build/default/record
# Debian 12's C library objects carry no CET marking, so the control-flow
# line cannot say yes for any program here.
hardening-check --nocfprotection build/default/record

echo "== clang build and tests"
CXX=clang++ check_tree build/clang
loads_libc_alone build/clang/record
# glibc 2.36 fortifies snprintf through a GCC builtin that clang lacks, and
# the program's other fortifiable calls have sizes the compiler cannot
# see: hardening-check finds no protected function in a clang build.
hardening-check --nocfprotection --nofortify build/clang/record

echo "== built as a Debian packager builds it"
# As debhelper's CMake build does: no build type of ours, the flags from
# dpkg-buildflags, CPPFLAGS passed with the compiler's flags.
packager_build() {
    local dir=$1 options=$2
    (
        eval "$(DEB_BUILD_OPTIONS=$options dpkg-buildflags --export=sh)"
        export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
        check_tree "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
    )
    loads_libc_alone "$dir/record"
}
packager_build build/debian ""
hardening-check --nocfprotection build/debian/record
packager_build build/debian-noopt noopt
# Without optimisation there is no _FORTIFY_SOURCE: dpkg-buildflags drops
# it, and glibc needs the optimiser to see buffer sizes.
hardening-check --nocfprotection --nofortify build/debian-noopt/record

echo "== formatting and static analysis"
clang-format --dry-run --Werror src/*.cpp src/*.hpp tests/*.cpp tests/*.hpp tests/fuzz/*.cpp tests/fuzz/*.hpp
# clang-tidy (.clang-tidy) on every file the Linux build compiles, tests and
# fuzzers too, two at a time; the Windows ones follow the Windows build.
# The builds are g++'s, whose own warnings clang does not know.
tidy=(clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option)
windows_only=(tests/console_keys.cpp tests/run_windows.cpp tests/windows_file_test.cpp)
ls src/*.cpp tests/*.cpp tests/fuzz/*.cpp | grep -v -x -F "${windows_only[@]/#/-e}" \
    | xargs -P 2 -n 1 "${tidy[@]}" -p build/default
cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/

echo "== sanitized build and tests"
check_preset sanitize

echo "== fuzzing for ${fuzz_seconds} s"
cmake --preset fuzz -DRECORD_WERROR=ON
cmake --build --preset fuzz --parallel 2
fuzz=build/fuzz
mkdir -p "$fuzz/seeds" "$fuzz/corpus"
"$fuzz/tests/fuzz/write_seeds" "$fuzz/seeds"
mkdir -p "$fuzz/corpus-numbers"
"$fuzz/tests/fuzz/fuzz_record" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/" "$fuzz/corpus" "$fuzz/seeds"
"$fuzz/tests/fuzz/fuzz_numbers" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/" "$fuzz/corpus-numbers" "$fuzz/seeds"

echo "== Windows build, tests under Wine"
check_preset mingw
# The Windows sources, against MinGW-w64's own headers, as found by its compiler.
mingw_compiler=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' \
    build/mingw/compile_commands.json)
mingw_headers=()
while read -r directory; do
    mingw_headers+=(--extra-arg=-isystem"$directory")
done < <(echo | "$mingw_compiler" -xc++ -E -v - 2>&1 \
    | sed -n '/search starts here/,/End of search/s/^ //p' | grep -e '/c++' -e 'mingw32/include$')
"${tidy[@]}" -p build/mingw --extra-arg=--target="$(basename "$mingw_compiler" | sed 's/-g++.*//')" \
    "${mingw_headers[@]}" src/descriptor.cpp "${windows_only[@]}"

echo "== every architecture, tests under qemu-user"
native=$(dpkg --print-architecture)
timings=""
for arch in $(cat tests/cross-architectures); do
    [ "$arch" != "$native" ] || continue
    started=$SECONDS
    check_tree "build/cross-$arch" --toolchain cmake/debian-cross.cmake -DRECORD_DEBIAN_ARCH="$arch" \
        -DCMAKE_BUILD_TYPE=Release
    loads_libc_alone "build/cross-$arch/record"
    timings+="  $arch: built and tested in $((SECONDS - started)) s"$'\n'
done
printf '%s' "$timings"

echo "== version, man page, install tree and packages"
# The version is set once, in project(); the changelog's newest entry must name it.
version=$(cat build/default/VERSION)
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$changelog_version" != "$version" ]; then
    echo "packaging/changelog's newest entry is $changelog_version, the project is $version"
    exit 1
fi
grep -q "\"record $version\"" build/default/record.1
groff_warnings=$(groff -man -ww -z build/default/record.1 2>&1)
if [ -n "$groff_warnings" ]; then
    echo "$groff_warnings"
    exit 1
fi
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cmake --install build/default --prefix "$staging"
test -f "$staging/share/man/man1/record.1.gz"
test -f "$staging/share/doc/record/copyright"
test -f "$staging/share/doc/record/changelog.gz"
python3 tests/example.py input | "$staging/bin/record" | cmp - <(python3 tests/example.py output) \
    || { echo "the installed record writes another report than tests/example.json holds"; exit 1; }
(cd build/default && cpack -G DEB)
deb=build/default/record_${version}_${native}.deb
dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= '
# Debian's own checks, with no overrides.
lintian --fail-on error,warning "$deb"

echo "== release set"
bash tests/check_release.sh build/mingw

echo "== every check passed"
