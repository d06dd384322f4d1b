#!/usr/bin/env bash
# tests/stages/build_preset.sh TREE PRESET [--build-only] [--dpkg-buildflags]
# [CMAKE-ARGUMENTS...]: one stage of the test command: the user's preset
# PRESET, configured in build/stages/TREE with the arguments given,
# built, and (unless --build-only) its tests run, stopping at the first
# failure. The preset makes warnings errors, as every preset but the
# program's does (CMakePresets.json's base): one that does not fails here.
# With --dpkg-buildflags, the flags that dpkg-buildflags gives (for the
# DEB_BUILD_OPTIONS and DEB_BUILD_MAINT_OPTIONS of the environment) are
# exported first, as CONTRIBUTING.md has a packager do, in the same words.
# A script, as a CTest test is one command, and `cmake --workflow` takes no
# tree of its own (nor does `ctest --preset` on cmake 3.25: it runs the
# preset's tree). The tree is the stage's, not the preset's build/NAME: a
# value a contributor set there by hand stays in its cache and would be
# tested in place of the preset's, and a stage's own arguments (clang's
# -fno-PIE, mingw's clang-tidy) would change the contributor's tree.
set -euo pipefail
shopt -s inherit_errexit
usage="usage: tests/stages/build_preset.sh TREE PRESET [--build-only] [--dpkg-buildflags] [CMAKE-ARGUMENTS...]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
tree=build/stages/$1 preset=$2
shift 2
build_only=false
if [ "${1:-}" = --build-only ]; then
    build_only=true
    shift
fi
if [ "${1:-}" = --dpkg-buildflags ]; then
    flags=$(dpkg-buildflags --export=sh)
    eval "$flags"
    shift
fi
cmake --preset "$preset" -B "$tree" --log-level=WARNING -DCMAKE_RULE_MESSAGES=OFF "$@"
grep -q -x 'CMAKE_COMPILE_WARNING_AS_ERROR:BOOL=ON' "$tree/CMakeCache.txt" \
    || { echo "the preset $preset does not make warnings errors (CMakePresets.json: CMAKE_COMPILE_WARNING_AS_ERROR)" >&2; exit 1; }
cmake --build "$tree"
if ! $build_only; then
    GTEST_BRIEF=1 ctest --test-dir "$tree" --output-on-failure --no-label-summary --stop-on-failure --no-tests=error
fi
