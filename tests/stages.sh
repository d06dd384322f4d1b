#!/usr/bin/env bash
# bash tests/stages.sh [CTEST-ARGUMENTS...]: builds and runs every test and
# check, with the project's warnings as errors, as the stages that
# tests/stages/CMakeLists.txt lists (nearly all of them the user's presets),
# run by CTest side by side on the machine's cores. CTest's own arguments
# choose and show them: -N lists the stages, -R cross-armhf runs that one
# (and quick, which every stage needs first), -L wine those that use Wine.
# A script, as CTest needs a configured tree and the count of cores to be
# given. A failed stage's output ends with its failed check's own words
# and the command that re-runs it (a stage stops at its first failure),
# then the names of what failed.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
cmake -S tests/stages -B build/stages >/dev/null
# Each stage builds and tests two jobs at a time; as many stages run at
# once as the machine has cores.
export CMAKE_BUILD_PARALLEL_LEVEL=2 CTEST_PARALLEL_LEVEL=2
# The benchmark stage's figures, shown after CTest's summary when it ran.
bench_summary=build/stages/bench.summary
rm -f "$bench_summary"
cores=$(nproc)
status=0
ctest --test-dir build/stages --output-on-failure --no-label-summary --no-tests=error -j "$cores" "$@" \
    || status=$?
if [ -f "$bench_summary" ]; then
    echo
    cat "$bench_summary"
fi
if [ $status -ne 0 ]; then
    echo "full output of every stage: build/stages/Testing/Temporary/LastTest.log"
fi
exit $status
