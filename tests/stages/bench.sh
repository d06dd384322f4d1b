#!/usr/bin/env bash
# tests/stages/bench.sh: the benchmark's stage (bench/bench.py, whose
# header says what it holds, and which fails on a missed target, naming
# it) on the trees of the default and portable stages, its inputs in
# build/stages/bench, its table kept for tests/stages.sh to show after
# CTest's summary. A script, as a CTest test is one command, and the
# table goes to the log and to the file.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
# Run alone, outside tests/stages.sh, the folder may not be there yet.
mkdir -p build/stages
python3 bench/bench.py --trees build/stages --work build/stages/bench | tee build/stages/bench.summary
