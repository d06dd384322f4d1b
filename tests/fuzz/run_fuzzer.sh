#!/usr/bin/env bash
# tests/fuzz/run_fuzzer.sh FUZZER DIR TREE SECONDS: one fuzzer's timed
# run, as a test of the fuzz tree: SECONDS from the seeds in DIR/seeds,
# its corpus and any crash kept in DIR. A script, as a crash must say
# where its input goes.
set -euo pipefail
shopt -s inherit_errexit
fuzzer=$1 dir=$2 tree=$3 seconds=$4
name=$(basename "$fuzzer")
mkdir -p "$dir/corpus-$name"
if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus-$name" "$dir/seeds" >"$dir/$name.log" 2>&1; then
    # grep's status 1 is a failure that names none of these.
    status=0
    grep -h -B2 -A8 -E 'ERROR|broken|abort' "$dir/$name.log" >"$dir/$name.fault" || status=$?
    [ $status -le 1 ] || { echo "grep could not read $dir/$name.log"; exit 1; }
    head -n 24 "$dir/$name.fault"
    echo "$name found a fault: its input is $dir/crash-*, which goes into tests/fuzz/regressions/$name/ with the fix"
    echo "full log: $dir/$name.log"
    echo "re-run alone: ctest --output-on-failure --test-dir $tree -R '^run_$name\$'"
    exit 1
fi
tail -n 12 "$dir/$name.log"
