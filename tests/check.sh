#!/usr/bin/env bash
# Builds and runs every test: the release suite on the default and the
# portable build, the link and hardening checks, the formatting and static
# analysis, the suite under AddressSanitizer and UBSan, a bounded fuzz run
# (FUZZ_SECONDS for each fuzzer, 60 by default), the Windows build under
# Wine, the man page, install tree and packages, and the release set built
# twice (tests/check_release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== release build and tests"
cmake --workflow --preset default

echo "== portable (static-pie) build and tests"
cmake --workflow --preset portable

echo "== link and hardening"
# The default build loads the C library and nothing else.
needed=$(readelf -d build/default/record | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
    echo "record needs more than libc.so.6:" $needed
    exit 1
fi
# Debian 12's C library objects carry no CET marking, so the control-flow
# line cannot say yes for any program here.
hardening-check --nocfprotection build/default/record
file build/portable/record | grep -q 'static-pie linked'

echo "== formatting and static analysis"
clang-format --dry-run --Werror src/*.cpp src/*.hpp tests/*.cpp tests/*.hpp tests/fuzz/*.cpp tests/fuzz/*.hpp
clang-tidy -p build/default --quiet src/*.cpp
cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/

echo "== sanitized build and tests"
cmake --workflow --preset sanitize

echo "== fuzzing for ${fuzz_seconds} s"
cmake --preset fuzz
cmake --build --preset fuzz
fuzz=build/fuzz
mkdir -p "$fuzz/seeds" "$fuzz/corpus"
"$fuzz/tests/fuzz/write_seeds" "$fuzz/seeds"
mkdir -p "$fuzz/corpus-numbers"
"$fuzz/tests/fuzz/fuzz_record" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/" "$fuzz/corpus" "$fuzz/seeds"
"$fuzz/tests/fuzz/fuzz_numbers" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/" "$fuzz/corpus-numbers" "$fuzz/seeds"

echo "== Windows build, tests under Wine"
cmake --workflow --preset mingw

echo "== version, man page, install tree and packages"
# The version is set once, in project(); the changelog's newest entry must name it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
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
installed_output=$(printf '7\nAlex\n21\n1.75\n65.3\n' | "$staging/bin/record")
grep -q '^:Your Weight. 65.300003$' <<<"$installed_output"
(cd build/default && cpack -G DEB)
deb=build/default/record_${version}_amd64.deb
dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= '
# Debian's own checks, with no overrides.
lintian --fail-on error,warning "$deb"

echo "== release set"
bash tests/check_release.sh

echo "== every check passed"
