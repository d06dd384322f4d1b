#!/usr/bin/env python3
"""Measures record against a plain C program that does the same run.

Builds both, then prints:
  1. the whole run on the example input: user-space instructions counted by
     callgrind (repeatable) and peak resident memory;
  2. input that grows (a huge name, a huge height, a sea of blank space):
     time and peak memory beside `wc -l` and the C runtime's own skipping.

Usage: python3 bench/bench.py [--repeats N]   (builds and writes inputs in build/bench)
"""

import argparse
import os
import platform
import re
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = b"7\nAlex\n21\n1.75\n65.3\n"
MB = 1_000_000
WORK = ROOT / "build" / "bench"
PEAK = WORK / "peak"


LINKS = {
    "record": ["-DRECORD_STATIC=ON"],
    "record, libstdc++ static only": ["-DRECORD_STATIC=OFF", "-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc"],
    "record, linked dynamically": ["-DRECORD_STATIC=OFF"],
}


def build(out: Path) -> dict:
    """record as the default preset builds it (and linked the other ways), and the C programs."""
    out.mkdir(parents=True, exist_ok=True)
    programs = {}
    for index, (label, options) in enumerate(LINKS.items()):
        tree = out / f"record-{index}"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release", "-DRECORD_TESTS=OFF",
                        *options], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(tree), "--target", "record"], check=True, stdout=subprocess.DEVNULL)
        programs[label] = tree / "record"
    for name in ("baseline", "skip"):
        subprocess.run(["cc", "-O2", "-o", str(out / name), str(ROOT / "bench" / f"{name}.c")], check=True)
        programs[name] = out / name
    # Static, so that its own few pages are all it brings to the figure.
    subprocess.run(["cc", "-O2", "-static", "-o", str(PEAK), str(ROOT / "bench" / "peak.c")], check=True)
    return programs


def run(command, stdin_path: Path):
    """Wall time in seconds and peak resident memory in KiB of one run."""
    result = subprocess.run([str(PEAK), str(stdin_path), *command], stdout=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed on {stdin_path}")
    memory, seconds = result.stdout.split()
    return float(seconds), int(memory)


def best(command, stdin_path: Path, repeats: int):
    """Fastest time and median peak memory over `repeats` runs."""
    runs = [run(command, stdin_path) for _ in range(repeats)]
    return min(t for t, _ in runs), int(statistics.median(m for _, m in runs))


def instructions(command, stdin_path: Path) -> int:
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                                stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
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
    return f"{model}, {os.cpu_count()} cores, {platform.system()} {platform.release()}"


def verdict(ok: bool) -> str:
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    programs = build(WORK)
    example = WORK / "example.txt"
    example.write_bytes(EXAMPLE)
    record, baseline = [str(programs["record"])], [str(programs["baseline"])]

    print(f"Machine: {machine()}")
    print()
    print("Whole run on the example input")
    record_count, baseline_count = instructions(record, example), instructions(baseline, example)
    _, record_memory = best(record, example, 5)
    _, baseline_memory = best(baseline, example, 5)
    print(f"  {'':34}{'record':>12}{'C baseline':>12}{'ratio':>8}  target")
    ratio = record_count / baseline_count
    print(f"  {'instructions':34}{record_count:>12,}{baseline_count:>12,}{ratio:>8.2f}  <= 1.00 {verdict(ratio <= 1)}")
    ratio = record_memory / baseline_memory
    print(f"  {'peak memory (KiB)':34}{record_memory:>12,}{baseline_memory:>12,}{ratio:>8.2f}  <= 1.00 {verdict(ratio <= 1)}")
    for label in list(LINKS)[1:]:
        count = instructions([str(programs[label])], example)
        print(f"  {'  ' + label:34}{count:>12,}{baseline_count:>12,}{count / baseline_count:>8.2f}  (other links, for comparison)")
    print()

    cases = [
        ("300 MB name", b"7\n", b"n", 300 * MB, b"\n21\n1.75\n65.3\n"),
        ("100 MB of height digits", b"7\nAlex\n21\n1.", b"0123456789", 100 * MB, b"\n65.3\n"),
        ("1 GB of blank space", b"", b" " * 79 + b"\n", 1000 * MB, EXAMPLE),
    ]
    print("Input that grows (best of %d runs; memory in KiB)" % args.repeats)
    print(f"  {'input':26}{'record s':>9}{'KiB':>7}{'C skip s':>10}{'KiB':>7}{'wc -l s':>9}"
          f"{'quarter s':>10}{'vs C':>7}{'vs wc':>7}")
    all_met = True
    for label, before, filler, size, after in cases:
        slug = re.sub(r"\W+", "-", label)
        full, quarter = WORK / f"{slug}.txt", WORK / f"{slug}-quarter.txt"
        make_input(full, before, filler, size, after)
        make_input(quarter, before, filler, size // 4, after)
        record_time, memory = best(record, full, args.repeats)
        quarter_time, _ = best(record, quarter, args.repeats)
        skip_time, skip_memory = best([str(programs["skip"])], full, args.repeats)
        wc_time, _ = best(["wc", "-l"], full, args.repeats)
        versus_c, versus_wc = record_time / skip_time, record_time / wc_time
        print(f"  {label:26}{record_time:>9.3f}{memory:>7,}{skip_time:>10.3f}{skip_memory:>7,}{wc_time:>9.3f}"
              f"{quarter_time:>10.3f}{versus_c:>7.2f}{versus_wc:>7.2f}")
        # Flat memory: no more than the short run needs, whatever the size.
        all_met &= memory <= record_memory and versus_c <= 1.0 and versus_wc <= 2.0
        all_met &= record_time <= 4 * quarter_time * 1.5 + 0.01
    print("  targets: memory as for the example, no slower than C's skipping, within 2x of wc -l,")
    print(f"           full size within 1.5x of four times the quarter size: {verdict(all_met)}")


if __name__ == "__main__":
    main()
