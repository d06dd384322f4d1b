#!/usr/bin/env bash
# Builds and runs every test: the release suite, the formatting and static
# analysis, the suite under AddressSanitizer and UBSan, the Windows build
# under Wine, and a bounded fuzz run (FUZZ_SECONDS, 60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== release build and tests"
cmake --workflow --preset default

echo "== formatting and static analysis"
clang-format --dry-run --Werror src/*.cpp src/*.hpp tests/*.cpp tests/*.hpp tests/fuzz/*.cpp
clang-tidy -p build/default --quiet src/*.cpp
cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 -q src/

echo "== sanitized build and tests"
cmake --workflow --preset sanitize

echo "== Windows build, tests under Wine"
cmake --workflow --preset mingw

echo "== fuzzing for ${fuzz_seconds} s"
cmake --preset fuzz
cmake --build --preset fuzz
fuzz=build/fuzz
mkdir -p "$fuzz/seeds" "$fuzz/corpus"
"$fuzz/tests/fuzz/write_seeds" "$fuzz/seeds"
"$fuzz/tests/fuzz/fuzz_record" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/" "$fuzz/corpus" "$fuzz/seeds"
