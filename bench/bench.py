#!/usr/bin/env python3
"""Measures record against a plain C program that does the same run.

Builds record twice, in trees of its own, through the presets (the default
build, linked against the C library alone, and the portable static-pie
build), and with them the C programs (bench/baseline.c, and bench/skip.c
for the growing input), which the build gives the same hardening, then
checks that all three write the worked example's report
(data/example.output) for its answers (data/example.input), then prints:
  1. the whole run on the example input: user-space instructions counted by
     callgrind (repeatable) and the median peak resident memory of several
     runs (a dynamically linked program's moves between runs);
  2. input that grows (a huge name, a huge height, a sea of blank space):
     time and peak memory beside `wc -l` and the C runtime's own skipping.
With --stage, the test command's bench stage: the first, and the peak
memory alone on the growing inputs, each streamed through a pipe, 1 GB
of it against 1 MB, as load moves the times. Either way it exits with
status 1 when any target is missed, naming each. Peak memory is GNU
time's %M, the kernel's count for the program alone.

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
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The map of tools to packages, read in place, leaving no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "helpers"))
from tool_packages import packages_of  # noqa: E402 (found on the path above)
# Every run the same address space, so that memory repeats.
LAID_OUT_ALIKE = ("setarch", "-R")
EXAMPLE = (ROOT / "data" / "example.input").read_bytes()
MB = 1_000_000
MEMORY_RUNS = 9


# The package of each tool the benchmark runs, looked up before it runs
# them: a tool with no line fails on every machine, not only on one that
# lacks it.
PACKAGES = packages_of("time", "valgrind")


# The builds measured, by preset, with the most each may cost of the C
# baseline's instructions (which repeat exactly) and of its peak memory:
# why each target is what it is, docs/benchmark.md.
BUILDS = {
    "record, default build": ("default", 1.02, 1.20),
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
        subprocess.run(["cmake", "--build", str(tree), "--target", "record", "record_baseline", "record_skip"],
                       check=True, stdout=subprocess.DEVNULL)
        programs[label] = tree / "record"
    for name in ("baseline", "skip"):
        programs[name] = work / "default" / "bench" / f"record_{name}"
    return programs


def same_output(programs: dict, example: Path):
    """Every program writes the example's report (data/example.output) for
    its answers, or the figures would compare different runs; the one
    that does not is named, against the report."""
    report = (ROOT / "data" / "example.output").read_bytes()
    outputs = {}
    for label in (*BUILDS, "baseline"):
        with open(example, "rb") as stdin:
            outputs[label] = subprocess.run([str(programs[label])], stdin=stdin, stdout=subprocess.PIPE,
                                            check=True).stdout
    differing = [label for label, output in outputs.items() if output != report]
    if differing:
        diffs = ["\n".join(difflib.unified_diff(report.decode(errors="replace").split("\n"),
                                                outputs[label].decode(errors="replace").split("\n"),
                                                "data/example.output", label, n=0, lineterm=""))
                 for label in differing]
        sys.exit(f"bench: for data/example.input, {', '.join(differing)} wrote another output than "
                 "data/example.output (record's texts are in src/main.cpp, the baseline's in bench/baseline.c):\n"
                 + "\n".join(diffs))


def gnu_time() -> str:
    """GNU time, which prints the peak resident memory (KiB) that the
    kernel counts for the program it runs: its own few pages before the
    program starts are fewer than any program's, a static record's included."""
    found = shutil.which("time")
    if not found:
        sys.exit(f"bench: not installed: GNU time (Debian: {PACKAGES['time']})")
    return found


def run(command, stdin_path: Path, launcher=()):
    """Wall time in seconds and peak resident memory in KiB of one run,
    started through `launcher`."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        result = subprocess.run([*launcher, gnu_time(), "-f", "%M", *command], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed on {stdin_path}: {result.stderr.decode(errors='replace')}")
    return seconds, int(result.stderr.split()[-1])


def best(command, stdin_path: Path, repeats: int):
    """Fastest time and median peak memory over `repeats` runs."""
    runs = [run(command, stdin_path) for _ in range(repeats)]
    return min(t for t, _ in runs), int(statistics.median(m for _, m in runs))


def memory_runs(command, stdin_path: Path) -> list:
    """The peak memory of MEMORY_RUNS runs, each with the address space
    laid out alike (setarch -R, which time's child inherits): laid out at
    random, a dynamically linked program's peak moves by some 15 %
    between runs; laid out alike, it falls on one of a few values."""
    return [run(command, stdin_path, LAID_OUT_ALIKE)[1] for _ in range(MEMORY_RUNS)]


def instructions(command, stdin_path: Path) -> int:
    """User-space instructions of one run, in an empty environment: each
    byte of the environment costs a program's start-up instructions (some
    25,000 for a shell's), so a count is the same whoever runs it."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit(f"bench: not installed: valgrind (Debian: {PACKAGES['valgrind']})")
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
                        help="the whole run on the example, and only the memory on growing inputs, 1 GB through a pipe")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "bench")
    args = parser.parse_args()

    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    programs = build(work)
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
        missed += flat_memory(programs)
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
# Memory is flat when the lowest peak of the runs at the full size is no
# higher than the highest at the smaller one (flat_memory says why). The
# bench stage's sizes, each streamed through a pipe: at the full size,
# a program that kept 64 bytes of each 64 KiB it reads would keep some
# 980 KiB; the small one reads a few buffers' worth.
STAGE_SIZE = 1000 * MB
STAGE_SMALL = 1 * MB


def inputs(work: Path, what: str, before: bytes, filler: bytes, size: int, after: bytes):
    """The input of `size` and its quarter, written once into `work`."""
    slug = re.sub(r"\W+", "-", what)
    full, quarter = work / f"{slug}-{size}.txt", work / f"{slug}-{size // 4}.txt"
    make_input(full, before, filler, size, after)
    make_input(quarter, before, filler, size // 4, after)
    return full, quarter


def label_of(what: str, size: int) -> str:
    return f"{size // MB} MB {what}" if size < 1000 * MB else f"{size // (1000 * MB)} GB {what}"


def streamed_peak(what: str, command, before: bytes, filler: bytes, size: int, after: bytes) -> int:
    """The peak memory (KiB) of one run laid out alike, on `before`,
    `filler` repeated to `size` bytes and `after`, written into a pipe."""
    process = subprocess.Popen([*LAID_OUT_ALIKE, gnu_time(), "-f", "%M", *command], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    chunk = filler * (MB // len(filler))
    try:
        process.stdin.write(before)
        left = size
        while left > 0:
            piece = chunk[: min(left, len(chunk))]
            process.stdin.write(piece)
            left -= len(piece)
        process.stdin.write(after)
        process.stdin.close()
    except BrokenPipeError:
        # Its last answer comes last, so a record that reads them all is
        # still reading when the writes end.
        process.kill()
        process.wait()
        sys.exit(f"bench: {command[0]} stopped reading {size:,} bytes through a pipe (the growing input: {what}) "
                 "before its last answer")
    stderr = process.stderr.read()
    if process.wait() != 0:
        sys.exit(f"bench: {command[0]} failed on {size:,} bytes through a pipe (the growing input: {what}): "
                 f"{stderr.decode(errors='replace')}")
    return int(stderr.split()[-1])


def flat_memory(programs: dict) -> list:
    """The bench stage's: the default build's peak memory on each growing
    input streamed at STAGE_SIZE and at STAGE_SMALL, MEMORY_RUNS runs of
    each; the targets missed. Laid out alike, a clean record's runs peak
    at one of a few values within some 200 KiB, at either size (from
    1,468 to 1,676 KiB over 40 runs of 1 MB and 20 of 1 GB of each input,
    on 2026-12-18): the room is that noise, measured in each stage as the
    spread of the smaller input's runs. So the lowest peak at the full
    size may not pass the highest at the small one: what a record keeps
    of what it reads shows in every run, and so in the lowest."""
    record = [str(programs[next(iter(BUILDS))])]
    print(f"Input that grows, through a pipe: peak memory of the default build (KiB, {MEMORY_RUNS} runs, laid out alike)")
    print(f"  {'input':26}{'full, lowest':>14}{'small, highest':>16}  target")
    missed = []
    for what, before, filler, _, after in GROWING:
        label = label_of(what, STAGE_SIZE)
        lowest = min(streamed_peak(what, record, before, filler, STAGE_SIZE, after) for _ in range(MEMORY_RUNS))
        highest = max(streamed_peak(what, record, before, filler, STAGE_SMALL, after) for _ in range(MEMORY_RUNS))
        ok = lowest <= highest
        if not ok:
            missed.append(f"{label}: memory grows with the input: {lowest:,} KiB at its least, more than the "
                          f"{highest:,} KiB of {STAGE_SMALL // MB} MB at its most")
        print(f"  {label:26}{lowest:>14,}{highest:>16,}  full <= small {verdict(ok)}")
    return missed


def growing_inputs(programs: dict, work: Path, repeats: int) -> list:
    """Time and memory on inputs that grow, against their targets; the
    targets missed."""
    record = [str(programs[next(iter(BUILDS))])]
    print(f"Input that grows (time: best of {repeats} runs; memory in KiB, of {MEMORY_RUNS} runs laid out alike: "
          "the full size's lowest, the quarter's highest, C's median)")
    print(f"  {'input':26}{'record s':>9}{'KiB':>7}{'C skip s':>10}{'KiB':>7}{'wc -l s':>9}"
          f"{'quarter s':>10}{'KiB':>7}{'vs C':>7}{'vs wc':>7}")
    missed = []
    for what, before, filler, size, after in GROWING:
        label = label_of(what, size)
        full, quarter = inputs(work, what, before, filler, size, after)
        skip = [str(programs["skip"])]
        record_time, quarter_time = best(record, full, repeats)[0], best(record, quarter, repeats)[0]
        memory, quarter_memory = min(memory_runs(record, full)), max(memory_runs(record, quarter))
        skip_time, skip_memory = best(skip, full, repeats)[0], int(statistics.median(memory_runs(skip, full)))
        wc_time = best(["wc", "-l"], full, repeats)[0]
        versus_c, versus_wc = record_time / skip_time, record_time / wc_time
        print(f"  {label:26}{record_time:>9.3f}{memory:>7,}{skip_time:>10.3f}{skip_memory:>7,}{wc_time:>9.3f}"
              f"{quarter_time:>10.3f}{quarter_memory:>7,}{versus_c:>7.2f}{versus_wc:>7.2f}")
        targets = [(memory <= quarter_memory, "memory beyond the quarter size's"),
                   (versus_c <= 1.0, "slower than C's skipping"),
                   (versus_wc <= 2.0, "beyond 2x of wc -l"),
                   (record_time <= 4 * quarter_time * 1.5 + 0.01, "beyond 1.5x of four times the quarter size")]
        missed += [f"{label}: {what}" for ok, what in targets if not ok]
    print("  targets: memory as for the quarter size, no slower than C's skipping, within 2x of wc -l,")
    print(f"           full size within 1.5x of four times the quarter size: {verdict(not missed)}")
    return missed


if __name__ == "__main__":
    main()
