"""The Debian packages that bring each tool, as tests/helpers/tool-packages
names them, for the Python of the tests and the benchmark."""

import sys
from pathlib import Path


def packages_of(*tools: str) -> dict:
    """The packages of each tool (or file); exits naming any that the map
    names none for, on every machine, not only on one that lacks it."""
    named = {}
    for line in (Path(__file__).resolve().parent / "tool-packages").read_text(encoding="utf-8").splitlines():
        words = line.split()
        if words and not words[0].startswith("#"):
            named[words[0]] = " ".join(words[1:])
    unnamed = [tool for tool in tools if not named.get(tool)]
    if unnamed:
        sys.exit(f"no package is named for {', '.join(unnamed)} in tests/helpers/tool-packages")
    return {tool: named[tool] for tool in tools}
