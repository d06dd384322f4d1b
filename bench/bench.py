#!/usr/bin/env python3
"""Measures record against plain C programs that do the same work.

Builds record through the presets, the default build (linked against the
C library alone) and the portable static-pie build, each in its preset's
own tree (build/default, build/portable; with --trees, DIR/default and
DIR/portable), and with them the C programs of bench/, which the build
gives the same hardening and warnings; checks that record and the C
baseline (bench/baseline.c) write the worked example's report
(data/example.output) for its answers (data/example.input); then holds,
each to its target:
  1. the whole run on the example: user-space instructions counted by
     callgrind (repeatable) and the median peak resident memory of several
     runs (a dynamically linked program's moves between runs), against the
     C baseline's;
  2. each kind of input that grows: the instructions it costs a byte,
     counted by callgrind at two sizes so that start-up cancels, against
     what the C library's own span function costs a byte on the same
     bytes (bench/span.c), as the C library picks that function by the
     machine's processor;
  3. the peak memory on a long input read from a file, which fills the
     input buffer, against the peak on the example's few bytes;
  4. the peak memory on growing inputs, streamed through a pipe, 1 GB of
     each against 1 MB, which may not grow.
It exits with status 1 when any target is missed, naming each. Peak
memory is GNU time's %M, the kernel's count for the program alone.

Usage: python3 bench/bench.py [--trees DIR] [--work DIR]
(writes its inputs into DIR, build/bench by default; GLIBC_TUNABLES, when
set, goes to every run that callgrind counts)
"""

import argparse
import difflib
import hashlib
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
from pathlib import Path
from typing import NamedTuple

ROOT = Path(__file__).resolve().parent.parent
# Every run the same address space, so that memory repeats.
LAID_OUT_ALIKE = ("setarch", "-R")
EXAMPLE = (ROOT / "data" / "example.input").read_bytes()
MB = 1_000_000
MEMORY_RUNS = 9


# The builds measured, by preset, with the most each may cost of the C
# baseline's instructions (which repeat exactly) and of its peak memory:
# why each target is what it is, docs/benchmark.md.
BUILDS = {
    "record, default build": ("default", 1.02, 1.20),
    "record, portable (static-pie)": ("portable", 0.5, 0.55),
}
# The C programs of bench/, built in the default tree.
C_PROGRAMS = ("baseline", "span")


def build(trees: Path) -> dict:
    """record as the default and portable presets build it, each in the
    preset's own tree under `trees`, and the C programs in the default
    one. The bench stage hands it the trees the default and portable
    stages have built and tested, so that it measures those binaries:
    configured again with the preset alone, a tree keeps the settings it
    was made with."""
    programs = {}
    for label, (preset, _, _) in BUILDS.items():
        tree = trees / preset
        subprocess.run(["cmake", "--preset", preset, "-B", str(tree)], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        targets = ["record"] + [f"record_{name}" for name in C_PROGRAMS if preset == "default"]
        subprocess.run(["cmake", "--build", str(tree), "--target", *targets], check=True, stdout=subprocess.DEVNULL)
        programs[label] = tree / "record"
    for name in C_PROGRAMS:
        programs[name] = trees / "default" / "bench" / f"record_{name}"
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


def tool(name: str) -> str:
    """The tool's path; a missing one stops the benchmark, naming it."""
    found = shutil.which(name)
    if not found:
        sys.exit(f"bench: not installed: {name} (the bench stage's packages: its line in tests/debian-packages)")
    return found


def gnu_time() -> str:
    """GNU time, which prints the peak resident memory (KiB) that the
    kernel counts for the program it runs: its own few pages before the
    program starts are fewer than any program's, a static record's included."""
    return tool("time")


def peak_memory(command, stdin_path: Path, launcher=()) -> int:
    """The peak resident memory in KiB of one run, started through `launcher`."""
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run([*launcher, gnu_time(), "-f", "%M", *command], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed on {stdin_path}: {result.stderr.decode(errors='replace')}")
    return int(result.stderr.split()[-1])


def median_memory(command, stdin_path: Path) -> int:
    return int(statistics.median(peak_memory(command, stdin_path) for _ in range(MEMORY_RUNS)))


# Handed on to every counted run when set, so that the C library's other
# choices of its string functions can be counted on one machine
# (docs/benchmark.md).
TUNABLES = {name: os.environ[name] for name in ("GLIBC_TUNABLES",) if name in os.environ}


def instructions(command, stdin_path: Path) -> int:
    """User-space instructions of one run, in an empty environment (but
    TUNABLES): each byte of the environment costs a program's start-up
    instructions (some 25,000 for a shell's), so a count is the same
    whoever runs it."""
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run([tool("valgrind"), "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                                stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False,
                                env=TUNABLES)
    if result.returncode != 0:
        sys.exit(f"bench: {command[0]} failed under callgrind on {stdin_path}: "
                 f"{result.stderr.decode(errors='replace')}")
    found = re.search(rb"Collected : (\d+)", result.stderr)
    if not found:
        sys.exit("callgrind printed no count")
    return int(found.group(1))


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


def whole_run(programs: dict, example: Path) -> list:
    """Instructions and median peak memory of each build on the example,
    against the C baseline's; the targets missed."""
    baseline = [str(programs["baseline"])]
    print(f"Whole run on the example input (peak memory: median of {MEMORY_RUNS} runs)")
    baseline_count = instructions(baseline, example)
    print(f"  {'':34}{'record':>12}{'C baseline':>12}{'ratio':>8}  target")
    missed = []
    for label, (_, instructions_target, memory_target) in BUILDS.items():
        program = [str(programs[label])]
        figures = [("instructions", instructions(program, example), baseline_count, instructions_target),
                   ("peak memory (KiB)", median_memory(program, example), median_memory(baseline, example),
                    memory_target)]
        print(f"  {label}")
        for what, mine, theirs, target in figures:
            ratio = mine / theirs
            if ratio > target:
                missed.append(f"{label}: {what} {ratio:.2f} of the C baseline's, more than {target:.2f}")
            print(f"  {'  ' + what:34}{mine:>12,}{theirs:>12,}{ratio:>8.2f}  <= {target:.2f} {verdict(ratio <= target)}")
    return missed


class Growing(NamedTuple):
    """An input that grows: the example's answers with one part made long."""
    what: str
    before: bytes
    filler: bytes  # repeated to the size measured
    after: bytes
    # The C library's function and set that record reads the long part
    # with, which bench/span.c runs alone on the same bytes.
    span: tuple
    # The most record may cost a byte, as a ratio to the span program's
    # cost a byte: why each is what it is, docs/benchmark.md.
    budget: float
    # Whether flat_memory streams it. Not the number: its runs peak at
    # 1,580 or 1,660 KiB, at 1 GB more often the higher (1 of 5 runs at
    # 1 MB, 4 of 5 at 1 GB, 100 MB between), which twice in five stages
    # put all nine of 1 GB above all nine of 1 MB; its digits are read as
    # the float's are, whose memory is held.
    streamed: bool = True


WHITE_SPACE = " \t\n\v\f\r"
DIGITS = "0123456789"


def utf16(text: str) -> bytes:
    return text.encode("utf-16-le")


GROWING = [
    Growing("blank space", b"", b" " * 79 + b"\n", EXAMPLE, ("strspn", WHITE_SPACE), 1.25),
    Growing("name", b"7\n", b"n", b"\n21\n1.75\n65.3\n", ("strcspn", WHITE_SPACE), 1.25),
    Growing("number", b"7", DIGITS.encode(), b"\nAlex\n21\n1.75\n65.3\n", ("strspn", DIGITS), 1.25, False),
    Growing("float", b"7\nAlex\n21\n1.", DIGITS.encode(), b"\n65.3\n", ("strspn", DIGITS), 1.25),
    # Zeros, which add nothing to a value but their place: skipped before
    # the first other digit, and past the float's kept digits, by a span
    # of their own over the digits' span, so two of the C library's.
    Growing("number of zeros", b"", b"0", b"\nAlex\n21\n1.75\n65.3\n", ("strspn", DIGITS), 2.50, False),
    Growing("float's leading zeros", b"7\nAlex\n21\n0.", b"0", b"1\n65.3\n", ("strspn", DIGITS), 2.50, False),
    Growing("float's dropped zeros", b"7\nAlex\n21\n1.", b"0", b"1\n65.3\n", ("strspn", DIGITS), 2.50, False),
    # Behind its byte order mark; the span program meets a NUL every other
    # byte, so its count is the C library's cost of a call.
    Growing("UTF-16 name", b"\xff\xfe" + utf16("7\n"), utf16("n"), utf16("\n21\n1.75\n65.3\n"),
            ("strcspn", WHITE_SPACE), 2.75),
]
# The two sizes counted: the smaller well past start-up's reads, the
# larger four more megabytes of the long part, some 160 million
# instructions of UTF-16 under callgrind.
COUNTED_SMALL = 1 * MB
COUNTED_BIG = 5 * MB


def input_path(work: Path, kind: Growing, size: int) -> Path:
    """The kind's input at `size`, named for its bytes too, so that an
    input kept from an earlier run is one of the same bytes."""
    slug = re.sub(r"\W+", "-", kind.what)
    bytes_of = hashlib.sha256(b"\0".join((kind.before, kind.filler, kind.after))).hexdigest()[:12]
    return work / f"{slug}-{size}-{bytes_of}.txt"


def make_input(path: Path, kind: Growing, size: int):
    """The kind's input with its long part `size` bytes long, written once."""
    if path.exists() and path.stat().st_size == len(kind.before) + size + len(kind.after):
        return
    path.write_bytes(kind.before + (kind.filler * (size // len(kind.filler) + 1))[:size] + kind.after)


def per_byte(command, small: Path, big: Path) -> float:
    """Instructions a byte between the two inputs: start-up cancels."""
    return (instructions(command, big) - instructions(command, small)) / (big.stat().st_size - small.stat().st_size)


def counted_inputs(programs: dict, work: Path) -> list:
    """Each growing input's instructions a byte, record's against the span
    program's on the same bytes; the budgets missed."""
    record = [str(programs[next(iter(BUILDS))])]
    print(f"Input that grows: instructions a byte between {COUNTED_SMALL // MB} MB and {COUNTED_BIG // MB} MB of "
          "its long part (the default build; the C library's span function alone, bench/span.c)")
    print(f"  {'input':22}{'record':>10}{'C library':>11}{'':9}{'ratio':>7}  budget")
    missed = []
    for kind in GROWING:
        small, big = input_path(work, kind, COUNTED_SMALL), input_path(work, kind, COUNTED_BIG)
        make_input(small, kind, COUNTED_SMALL)
        make_input(big, kind, COUNTED_BIG)
        mine = per_byte(record, small, big)
        theirs = per_byte([str(programs["span"]), *kind.span], small, big)
        ratio = mine / theirs
        if ratio > kind.budget:
            missed.append(f"{kind.what}: {mine:.3f} instructions a byte, {ratio:.2f} times the C library's "
                          f"{kind.span[0]}, more than the budget of {kind.budget:.2f}")
        print(f"  {kind.what:22}{mine:>10.3f}{theirs:>11.3f} {kind.span[0]:8}{ratio:>7.2f}  "
              f"<= {kind.budget:.2f} {verdict(ratio <= kind.budget)}")
    return missed


# Memory is flat when the lowest peak of the runs at the full size is no
# higher than the highest at the smaller one (flat_memory says why). The
# sizes, each streamed through a pipe: at the full size, a program that
# kept 64 bytes of each 64 KiB it reads would keep some 980 KiB; the
# small one reads a few buffers' worth.
STAGE_SIZE = 1000 * MB
STAGE_SMALL = 1 * MB


def label_of(what: str, size: int) -> str:
    return f"{size // MB} MB {what}" if size < 1000 * MB else f"{size // (1000 * MB)} GB {what}"


def streamed_peak(command, kind: Growing, size: int) -> int:
    """The peak memory (KiB) of one run laid out alike, on the kind's
    input with its long part `size` bytes long, written into a pipe."""
    process = subprocess.Popen([*LAID_OUT_ALIKE, gnu_time(), "-f", "%M", *command], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    chunk = kind.filler * (MB // len(kind.filler))
    try:
        process.stdin.write(kind.before)
        left = size
        while left > 0:
            piece = chunk[: min(left, len(chunk))]
            process.stdin.write(piece)
            left -= len(piece)
        process.stdin.write(kind.after)
        process.stdin.close()
    except BrokenPipeError:
        # Its last answer comes last, so a record that reads them all is
        # still reading when the writes end.
        process.kill()
        process.wait()
        sys.exit(f"bench: {command[0]} stopped reading {size:,} bytes through a pipe (the growing input: "
                 f"{kind.what}) before its last answer")
    stderr = process.stderr.read()
    if process.wait() != 0:
        sys.exit(f"bench: {command[0]} failed on {size:,} bytes through a pipe (the growing input: {kind.what}): "
                 f"{stderr.decode(errors='replace')}")
    return int(stderr.split()[-1])


def flat_memory(programs: dict) -> list:
    """The default build's peak memory on each streamed growing input at
    STAGE_SIZE and at STAGE_SMALL, MEMORY_RUNS runs of each; the targets
    missed. Laid out alike, a clean record's runs peak at one of a few
    values within some 200 KiB, at either size (from 1,468 to 1,676 KiB
    over 40 runs of 1 MB and 20 of 1 GB of each input, on 2026-12-18):
    the room is that noise, measured in each stage as the spread of the
    smaller input's runs. So the lowest peak at the full size may not
    pass the highest at the small one: what a record keeps of what it
    reads shows in every run, and so in the lowest."""
    record = [str(programs[next(iter(BUILDS))])]
    print(f"Input that grows, through a pipe: peak memory of the default build (KiB, {MEMORY_RUNS} runs, laid out alike)")
    print(f"  {'input':26}{'full, lowest':>14}{'small, highest':>16}  target")
    missed = []
    for kind in (kind for kind in GROWING if kind.streamed):
        label = label_of(kind.what, STAGE_SIZE)
        lowest = min(streamed_peak(record, kind, STAGE_SIZE) for _ in range(MEMORY_RUNS))
        highest = max(streamed_peak(record, kind, STAGE_SMALL) for _ in range(MEMORY_RUNS))
        ok = lowest <= highest
        if not ok:
            missed.append(f"{label}: memory grows with the input: {lowest:,} KiB at its least, more than the "
                          f"{highest:,} KiB of {STAGE_SMALL // MB} MB at its most")
        print(f"  {label:26}{lowest:>14,}{highest:>16,}  full <= small {verdict(ok)}")
    return missed


# A file hands record as much as its buffer takes at each read, where a
# pipe hands over what the writer has written: read from a file, record's
# whole buffer is touched. The most its peak on a long file may pass its
# peak on the example's few bytes, laid out alike: today 128 KiB (1,580
# against 1,452, nine runs each, on 2027-01-04), the 64 KiB buffer and
# the pages the reads touch; an input buffer eight times as large passes
# it by 512 KiB.
FILE_ROOM_KIB = 256


def file_memory(programs: dict, example: Path, work: Path) -> list:
    """The default build's lowest peak of MEMORY_RUNS runs on the first
    growing input (blank space) at COUNTED_BIG, the file that
    counted_inputs wrote, against its highest on the example; the target
    missed."""
    record = [str(programs[next(iter(BUILDS))])]
    long_file = input_path(work, GROWING[0], COUNTED_BIG)
    lowest = min(peak_memory(record, long_file, LAID_OUT_ALIKE) for _ in range(MEMORY_RUNS))
    highest = max(peak_memory(record, example, LAID_OUT_ALIKE) for _ in range(MEMORY_RUNS))
    ok = lowest <= highest + FILE_ROOM_KIB
    print(f"Input from a file: peak memory of the default build (KiB, {MEMORY_RUNS} runs, laid out alike)")
    print(f"  {'input':26}{'long, lowest':>14}{'example, highest':>18}  target")
    label = f"{COUNTED_BIG // MB} MB {GROWING[0].what}"
    print(f"  {label:26}{lowest:>14,}{highest:>18,}  <= example + {FILE_ROOM_KIB} {verdict(ok)}")
    if ok:
        return []
    return [f"{label} from a file: {lowest:,} KiB at its least, more than {FILE_ROOM_KIB} KiB over the "
            f"example's {highest:,} KiB at its most"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--trees", type=Path, default=ROOT / "build",
                        help="the folder of the presets' trees, DIR/default and DIR/portable")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "bench", help="the folder of its inputs")
    args = parser.parse_args()

    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    programs = build(args.trees.resolve())
    example = work / "example.txt"
    example.write_bytes(EXAMPLE)
    same_output(programs, example)

    print(f"Machine: {machine()}")
    print()
    missed = whole_run(programs, example)
    print()
    missed += counted_inputs(programs, work)
    print()
    missed += file_memory(programs, example, work)
    print()
    missed += flat_memory(programs)
    if missed:
        sys.exit("bench: missed: " + "; ".join(missed) + " (targets: bench/bench.py; figures: docs/benchmark.md)")


if __name__ == "__main__":
    main()
