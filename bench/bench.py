#!/usr/bin/env python3
"""Measures record against a plain C program that does the same run.

Builds record twice, in trees of its own, through the presets (the default
build, linked against the C library alone, and the portable static-pie
build), and with it the C program (bench/baseline.c), which the build
gives the same hardening, then checks that all three write the same bytes
for the worked example's answers (data/example.input), then prints:
  1. the whole run on the example input: user-space instructions counted by
     callgrind (repeatable) and the median peak resident memory of several
     runs (a dynamically linked program's moves by 10-20 % between runs);
  2. input that grows (a huge name, a huge height, a sea of blank space):
     time and peak memory beside `wc -l` and the C runtime's own skipping.
With --stage, the test command's bench stage: the first, and the peak
memory alone on the growing inputs, each of 100 MB, as load moves the
times. Either way it exits with status 1 when any target is missed,
naming each.

Usage: python3 bench/bench.py [--repeats N] [--stage] [--work DIR]
(builds and writes inputs in DIR, build/bench by default)
"""

import argparse
import difflib
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = (ROOT / "data" / "example.input").read_bytes()
MB = 1_000_000
MEMORY_RUNS = 9
# The program that measures a run (bench/peak.c), built by main.
PEAK = Path()


# The builds measured, by preset, with the most each may cost of the C
# baseline's instructions (which repeat exactly) and of its peak memory.
# The memory's ratio of medians moves from run to run: over 21 whole runs
# from 0.90 to 1.06 (default) and from 0.38 to 0.49 (portable), so each
# target stands above the highest ratio seen by half that spread
# (docs/benchmark.md).
BUILDS = {
    "record, default build": ("default", 1.02, 1.15),
    "record, portable (static-pie)": ("portable", 0.5, 0.55),
}


def build(work: Path) -> dict:
    """record as the default and portable presets build it, and the C
    programs, which the default tree builds with record's hardening."""
    programs = {}
    for label, (preset, _, _) in BUILDS.items():
        tree = work / preset
        subprocess.run(["cmake", "--preset", preset, "-B", str(tree), "-DBUILD_TESTING=OFF", "-DRECORD_CHECKS=OFF"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(tree), "--target", "record", "record_baseline", "record_skip",
                        "record_peak"], check=True, stdout=subprocess.DEVNULL)
        programs[label] = tree / "record"
    for name in ("baseline", "skip", "peak"):
        programs[name] = work / "default" / "bench" / f"record_{name}"
    return programs


def same_output(programs: dict, example: Path):
    """Every program writes the same bytes for the example's answers, or
    the figures would compare different runs."""
    outputs = {}
    for label in (*BUILDS, "baseline"):
        with open(example, "rb") as stdin:
            outputs[label] = subprocess.run([str(programs[label])], stdin=stdin, stdout=subprocess.PIPE,
                                            check=True).stdout
    record = outputs[next(iter(BUILDS))]
    differing = [label for label, output in outputs.items() if output != record]
    if differing:
        diffs = ["\n".join(difflib.unified_diff(record.decode(errors="replace").split("\n"),
                                                outputs[label].decode(errors="replace").split("\n"),
                                                "record", label, n=0, lineterm=""))
                 for label in differing]
        sys.exit(f"bench: for data/example.input, {', '.join(differing)} wrote another output than record "
                 "(the baseline is bench/baseline.c):\n" + "\n".join(diffs))


def run(command, stdin_path: Path, launcher=()):
    """Wall time in seconds and peak resident memory in KiB of one run,
    PEAK started through `launcher`."""
    result = subprocess.run([*launcher, str(PEAK), str(stdin_path), *command], stdout=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed on {stdin_path}")
    memory, seconds = result.stdout.split()
    return float(seconds), int(memory)


def best(command, stdin_path: Path, repeats: int):
    """Fastest time and median peak memory over `repeats` runs."""
    runs = [run(command, stdin_path) for _ in range(repeats)]
    return min(t for t, _ in runs), int(statistics.median(m for _, m in runs))


def steady_memory(command, stdin_path: Path) -> int:
    """The median peak memory of MEMORY_RUNS runs, each with the address
    space laid out alike (setarch -R, which PEAK's child inherits). Laid
    out at random, a dynamically linked program's peak moves by some
    15 % between runs, so that a median of nine at one size and at
    another can differ by a tenth; laid out alike, nearly every run has
    the same peak, and a program that keeps what it reads shows it in
    every run."""
    runs = [run(command, stdin_path, ("setarch", "-R"))[1] for _ in range(MEMORY_RUNS)]
    return int(statistics.median(runs))


def instructions(command, stdin_path: Path) -> int:
    """User-space instructions of one run, in an empty environment: each
    byte of the environment costs a program's start-up instructions (some
    25,000 for a shell's), so a count is the same whoever runs it."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit("bench: not installed: valgrind")
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                                stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True, env={})
    found = re.search(rb"Collected : (\d+)", result.stderr)
    if not found:
        sys.exit("callgrind printed no count")
    return int(found.group(1))


def make_input(path: Path, before: bytes, filler: bytes, size: int, after: bytes):
    """`before`, then `filler` repeated to `size` bytes, then `after`; kept between runs."""
    total = len(before) + size + len(after)
    if path.exists() and path.stat().st_size == total:
        return
    chunk = filler * (4 * MB // len(filler))
    with open(path, "wb") as file:
        file.write(before)
        left = size
        while left > 0:
            piece = chunk[: min(left, len(chunk))]
            file.write(piece)
            left -= len(piece)
        file.write(after)


def machine() -> str:
    model = "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model} ({platform.machine()}), {os.cpu_count()} cores, {platform.system()} {platform.release()}"


def verdict(ok: bool) -> str:
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--stage", action="store_true",
                        help="the whole run on the example, and only the memory on growing inputs of 100 MB")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "bench")
    args = parser.parse_args()

    global PEAK
    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    programs = build(work)
    PEAK = programs["peak"]
    example = work / "example.txt"
    example.write_bytes(EXAMPLE)
    same_output(programs, example)
    baseline = [str(programs["baseline"])]

    print(f"Machine: {machine()}")
    print()
    print(f"Whole run on the example input (peak memory: median of {MEMORY_RUNS} runs)")
    baseline_count = instructions(baseline, example)
    print(f"  {'':34}{'record':>12}{'C baseline':>12}{'ratio':>8}  target")
    missed = []
    for label, (_, instructions_target, memory_target) in BUILDS.items():
        program = [str(programs[label])]
        figures = [("instructions", instructions(program, example), baseline_count, instructions_target),
                   ("peak memory (KiB)", best(program, example, MEMORY_RUNS)[1],
                    best(baseline, example, MEMORY_RUNS)[1], memory_target)]
        print(f"  {label}")
        for what, mine, theirs, target in figures:
            ratio = mine / theirs
            if ratio > target:
                missed.append(f"{label}: {what} {ratio:.2f} of the C baseline's, more than {target:.2f}")
            print(f"  {'  ' + what:34}{mine:>12,}{theirs:>12,}{ratio:>8.2f}  <= {target:.2f} {verdict(ratio <= target)}")
    print()
    if args.stage:
        missed += flat_memory(programs, work)
    else:
        missed += growing_inputs(programs, work, args.repeats)
    if missed:
        sys.exit("bench: missed: " + "; ".join(missed) + " (targets: bench/bench.py; figures: docs/benchmark.md)")


# The inputs that grow, each a run of one kind of text that record skips
# or reads at its full size: what comes before it, the text, its size in
# the full run, what comes after.
GROWING = [
    ("name", b"7\n", b"n", 300 * MB, b"\n21\n1.75\n65.3\n"),
    ("of height digits", b"7\nAlex\n21\n1.", b"0123456789", 100 * MB, b"\n65.3\n"),
    ("of blank space", b"", b" " * 79 + b"\n", 1000 * MB, EXAMPLE),
]
# The size of each in the bench stage: a second's writing, a few
# milliseconds' reading.
STAGE_SIZE = 100 * MB
# Flat memory: four times the input, no more memory than the noise left
# in a median of runs laid out alike allows.
FLAT = 1.1


def inputs(work: Path, what: str, before: bytes, filler: bytes, size: int, after: bytes):
    """The input of `size` and its quarter, written once into `work`."""
    slug = re.sub(r"\W+", "-", what)
    full, quarter = work / f"{slug}-{size}.txt", work / f"{slug}-{size // 4}.txt"
    make_input(full, before, filler, size, after)
    make_input(quarter, before, filler, size // 4, after)
    return full, quarter


def label_of(what: str, size: int) -> str:
    return f"{size // MB} MB {what}" if size < 1000 * MB else f"{size // (1000 * MB)} GB {what}"


def flat_memory(programs: dict, work: Path) -> list:
    """The bench stage's: the default build's peak memory on each growing
    input at STAGE_SIZE and at its quarter, a median of MEMORY_RUNS runs
    each; the targets missed."""
    record = [str(programs[next(iter(BUILDS))])]
    print(f"Input that grows: peak memory of the default build (KiB, median of {MEMORY_RUNS} runs, laid out alike)")
    print(f"  {'input':26}{'full':>9}{'quarter':>9}{'ratio':>8}  target")
    missed = []
    for what, before, filler, _, after in GROWING:
        label = label_of(what, STAGE_SIZE)
        full, quarter = inputs(work, what, before, filler, STAGE_SIZE, after)
        memory = steady_memory(record, full)
        quarter_memory = steady_memory(record, quarter)
        ratio = memory / quarter_memory
        if ratio > FLAT:
            missed.append(f"{label}: memory {ratio:.2f} of the quarter size's, more than {FLAT:.2f}")
        print(f"  {label:26}{memory:>9,}{quarter_memory:>9,}{ratio:>8.2f}  <= {FLAT:.2f} {verdict(ratio <= FLAT)}")
    return missed


def growing_inputs(programs: dict, work: Path, repeats: int) -> list:
    """Time and memory on inputs that grow, against their targets; the
    targets missed."""
    record = [str(programs[next(iter(BUILDS))])]
    print(f"Input that grows (time: best of {repeats} runs; memory in KiB: median of {MEMORY_RUNS}, laid out alike)")
    print(f"  {'input':26}{'record s':>9}{'KiB':>7}{'C skip s':>10}{'KiB':>7}{'wc -l s':>9}"
          f"{'quarter s':>10}{'KiB':>7}{'vs C':>7}{'vs wc':>7}")
    missed = []
    for what, before, filler, size, after in GROWING:
        label = label_of(what, size)
        full, quarter = inputs(work, what, before, filler, size, after)
        skip = [str(programs["skip"])]
        record_time, quarter_time = best(record, full, repeats)[0], best(record, quarter, repeats)[0]
        memory, quarter_memory = steady_memory(record, full), steady_memory(record, quarter)
        skip_time, skip_memory = best(skip, full, repeats)[0], steady_memory(skip, full)
        wc_time = best(["wc", "-l"], full, repeats)[0]
        versus_c, versus_wc = record_time / skip_time, record_time / wc_time
        print(f"  {label:26}{record_time:>9.3f}{memory:>7,}{skip_time:>10.3f}{skip_memory:>7,}{wc_time:>9.3f}"
              f"{quarter_time:>10.3f}{quarter_memory:>7,}{versus_c:>7.2f}{versus_wc:>7.2f}")
        targets = [(memory <= quarter_memory * FLAT, "memory beyond the quarter size's"),
                   (versus_c <= 1.0, "slower than C's skipping"),
                   (versus_wc <= 2.0, "beyond 2x of wc -l"),
                   (record_time <= 4 * quarter_time * 1.5 + 0.01, "beyond 1.5x of four times the quarter size")]
        missed += [f"{label}: {what}" for ok, what in targets if not ok]
    print("  targets: memory as for the quarter size, no slower than C's skipping, within 2x of wc -l,")
    print(f"           full size within 1.5x of four times the quarter size: {verdict(not missed)}")
    return missed


if __name__ == "__main__":
    main()
