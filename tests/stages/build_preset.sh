#!/usr/bin/env bash
# tests/stages/build_preset.sh TREE PRESET [--build-only] [CMAKE-ARGUMENTS...]:
# one stage of the test command: the user's preset PRESET, configured in
# build/stages/TREE with the arguments given and warnings as errors, built,
# and its tests run, stopping at the first failure. A script, as a CTest
# test is one command, and `cmake --workflow` takes no tree of its own
# (nor does `ctest --preset` on cmake 3.25: it runs the preset's tree).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: tests/stages/build_preset.sh TREE PRESET [--build-only] [CMAKE-ARGUMENTS...]" >&2; exit 2; }
tree=build/stages/$1 preset=$2
shift 2
build_only=false
if [ "${1:-}" = --build-only ]; then
    build_only=true
    shift
fi
cmake --preset "$preset" -B "$tree" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON --log-level=WARNING -DCMAKE_RULE_MESSAGES=OFF "$@"
cmake --build "$tree"
if ! $build_only; then
    GTEST_BRIEF=1 ctest --test-dir "$tree" --output-on-failure --no-label-summary --stop-on-failure --no-tests=error
fi
