#!/usr/bin/env bash
# tests/stages/bench.sh: the benchmark's stage: the whole run on the
# example against its targets, instructions and memory, and the peak
# memory on each growing input, 1 GB streamed through a pipe, which may
# not pass a 1 MB input's (bench/bench.py --stage, which fails on a
# missed target, naming memory), its table kept for
# tests/stages.sh to show after CTest's summary. A script, as a CTest test
# is one command, and the table goes to the log and to the file.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
# Run alone, outside tests/stages.sh, the folder may not be there yet.
mkdir -p build/stages
python3 bench/bench.py --stage --work build/stages/bench | tee build/stages/bench.summary
