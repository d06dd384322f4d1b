#!/usr/bin/env python3
"""example.py input|output|crlf-output: writes the worked example's input
(its answers, one to a line), or the exact output the program gives for it
(with CR LF line breaks, as a Windows console program writes them), from
example.json beside this file. Imported, it gives the same pieces."""

import json
import sys
from pathlib import Path

SOURCE = Path(__file__).parent / "example.json"
EXAMPLE = json.loads(SOURCE.read_text(encoding="utf-8"))
FIELDS = ("no", "name", "age", "high", "weight")


def answers_text() -> str:
    return "".join(answer + "\n" for answer in EXAMPLE["answers"])


def output(**shown: str) -> str:
    """Everything written for a record whose report shows `shown`."""
    report = EXAMPLE["report"]
    for field in FIELDS:
        report = report.replace("{" + field + "}", shown[field])
    return "".join(EXAMPLE["prompts"]) + report


def example_output() -> str:
    return output(**EXAMPLE["shown"])


def main():
    what = sys.argv[1] if len(sys.argv) == 2 else ""
    texts = {
        "input": answers_text,
        "output": example_output,
        "crlf-output": lambda: example_output().replace("\n", "\r\n"),
    }
    if what not in texts:
        sys.exit(__doc__)
    sys.stdout.buffer.write(texts[what]().encode("utf-8"))


if __name__ == "__main__":
    main()
