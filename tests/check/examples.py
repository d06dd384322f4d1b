#!/usr/bin/env python3
"""examples.py README.md: README.md's worked example is the one in
data/example.json: its printf gives the example's answers, one to a line,
and the lines after it are the program's exact output for them."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "data"))
import example  # noqa: E402  (the worked example, from data/example.json)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    readme = Path(sys.argv[1])
    lines = readme.read_text(encoding="utf-8").split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith("$ printf '") and line.endswith("' | record")]
    if len(starts) != 1:
        sys.exit(f"{readme}: no single example block that starts with \"$ printf '...' | record\"")
    start = starts[0]
    answers = lines[start][len("$ printf '"):-len("' | record")].split("\\n")
    end = lines.index("```", start)
    shown = "\n".join(lines[start + 1:end])
    expected_answers = list(example.EXAMPLE["answers"]) + [""]
    problems = []
    if answers != expected_answers:
        problems.append(f"its printf gives {answers[:-1]}, not {expected_answers[:-1]}")
    if shown != example.example_output():
        for number, (got, wanted) in enumerate(zip(shown.split("\n"), example.example_output().split("\n"))):
            if got != wanted:
                problems.append(f"line {start + 2 + number} shows {got!r}, not {wanted!r}")
                break
        else:
            problems.append("its output has another number of lines")
    if problems:
        sys.exit(f"{readme}: the example differs from data/{example.SOURCE.name}: " + "; ".join(problems))


if __name__ == "__main__":
    main()
