#!/usr/bin/env python3
"""wine_console_test.py RECORD_EXE CONSOLE_KEYS_EXE WINEPREFIX

record.exe at a Windows console: Wine's, on a terminal that tmux keeps, so
that what the console shows can be read back. Answers are typed as a person
types them, in UTF-8 (Wine's console takes them from the terminal as
UTF-16), and the whole screen must be the prompts, the answers' echo and
the report. Ctrl-Z is pressed through console_keys.exe, as Wine's console
takes that key from a terminal for an editing key. Fails, by name, where
wine, tmux or localedef is missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "data"))
import example  # noqa: E402  (the worked example, from data/example.json)

# A tmux server of its own for each run, never one that is still closing.
SOCKETS = (f"record-console-test-{os.getpid()}-{run}" for run in range(1000))
socket = ""
# Wine's console shows a character beyond U+FFFF as one U+FFFD per UTF-16
# unit: two for the pair record.exe writes (one, or none, would mean that
# record.exe had broken or dropped it).
WINE_SHOWS = {chr(c): "\ufffd\ufffd" for c in (0x1F600,)}


def tmux(*args: str) -> str:
    return subprocess.run(["tmux", "-L", socket, *args], check=True, capture_output=True, text=True).stdout


def screen() -> str:
    return tmux("capture-pane", "-p", "-t", "record")


def wait_for(text: str, seconds: float) -> str:
    deadline = time.monotonic() + seconds
    while True:
        shown = screen()
        if text in shown:
            return shown
        if time.monotonic() > deadline:
            raise AssertionError(f"no {text!r} on the screen after {seconds} s:\n{shown}")
        time.sleep(0.1)


def wait_for_wineserver(prefix: str) -> None:
    """Waits until the prefix's wine server has ended: a program started in
    another locale while it lingers fails to start."""
    subprocess.run(["env", f"WINEPREFIX={prefix}", "wineserver", "-w"], check=True)


def run_on_console(command: str, answers: list) -> list:
    """The screen's lines once `command` has run on the console and exited,
    with each answer typed after the prompt that asks for it."""
    global socket
    socket = next(SOCKETS)
    tmux("new-session", "-d", "-s", "record", "-x", "160", "-y", "60",
         f"{command}; printf '\\nEXIT=%s\\n' $?; sleep 600")
    try:
        # Wine's first start in a new prefix takes a while.
        wait_for(example.EXAMPLE["prompts"][0], 180)
        for answer, next_prompt in zip(answers, example.EXAMPLE["prompts"][1:] + [None]):
            tmux("send-keys", "-t", "record", "-l", answer)
            tmux("send-keys", "-t", "record", "Enter")
            if next_prompt is not None:
                wait_for(next_prompt.lstrip("\n"), 30)
        shown = wait_for("EXIT=", 30)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True, check=False)
    return shown.rstrip("\n").split("\n")


def expected_screen(echoes: list, shown: dict) -> list:
    """Each prompt and what it echoed, then the report with `shown`."""
    text = ""
    prompts = example.EXAMPLE["prompts"]
    for index, prompt in enumerate(prompts):
        text += prompt + (echoes[index] + "\n" if index < len(echoes) else "")
    text += example.output(**shown)[len("".join(prompts)):]
    for character, shows in WINE_SHOWS.items():
        text = text.replace(character, shows)
    return (text + "\nEXIT=0").split("\n")


def example_with_name(name: str) -> list:
    """The example's answers, with `name` typed for the name."""
    answers = list(example.EXAMPLE["answers"])
    answers[1] = name
    return answers


def main() -> int:
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    record_exe, console_keys_exe, prefix = sys.argv[1:]
    missing = [tool for tool in ("wine", "tmux", "localedef") if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)} (bash .ci/run installs every package)")
        return 1
    def wine_in(locale: str) -> str:
        return f"env {locale} WINEPREFIX={prefix} WINEDEBUG=-all wine"

    wine = wine_in("LC_ALL=C.UTF-8")
    windows_path = subprocess.run(["env", f"WINEPREFIX={prefix}", "WINEDEBUG=-all", "winepath", "-w", record_exe],
                                  check=True, capture_output=True, text=True).stdout.strip()
    # 3-byte characters: 11 of them are 33 bytes; ten (30 bytes) are kept,
    # as the 31st byte would split the eleventh.
    long_name = "\u674e" * 11
    cases = [
        # what it is, the name typed, the name the report shows
        ("Chinese name", "\u674e\u660e", "\u674e\u660e"),
        ("accented name", "Jos\u00e9", "Jos\u00e9"),
        ("accented name, diaeresis", "Zo\u00eb", "Zo\u00eb"),
        ("emoji name", "Ana\U0001F600", "Ana\U0001F600"),
        ("long name of 3-byte characters", long_name, "\u674e" * 10),
    ]
    failures = 0
    for title, typed, name in cases:
        answers = example_with_name(typed)
        lines = run_on_console(f"{wine} {record_exe}", answers)
        expected = expected_screen(answers, dict(example.EXAMPLE["shown"], name=name))
        failures += report(title, lines, expected)

    # Answers saved in the ANSI code page (PowerShell 5.1's Set-Content),
    # from a file, with the report on the console: a name that is not
    # UTF-8 shows as that code page has it. Wine takes its ANSI code page
    # from the locale's name, and draws on the terminal in the locale's
    # character set: each locale is made here, for this run alone.
    ansi_cases = [
        # what it is, the locale, its ANSI code page, the name
        ("cp1252 name from a file", "en_US", "cp1252", "Jos\u00e9"),
        ("GBK name from a file", "zh_CN", "gbk", "\u5f20\u4e1a\u4e0a"),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for title, locale, code_page, name in ansi_cases:
            wait_for_wineserver(prefix)
            subprocess.run(["localedef", "-i", locale, "-f", "UTF-8", f"{scratch}/{locale}.UTF-8"], check=True)
            answers = example_with_name(name)
            saved = Path(scratch, f"{locale}.txt")
            saved.write_bytes("".join(answer + "\r\n" for answer in answers).encode(code_page))
            lines = run_on_console(f"{wine_in(f'LOCPATH={scratch} LC_ALL={locale}.UTF-8')} {record_exe} < {saved}", [])
            expected = expected_screen([], dict(example.EXAMPLE["shown"], name=name))
            failures += report(title, lines, expected)

    wait_for_wineserver(prefix)
    # Ctrl-Z, then Enter, at the age prompt: the input ends there.
    keys = "7|Alex|^Z|"
    lines = run_on_console(f"{wine} {console_keys_exe} '{keys}' '{windows_path}'", [])
    expected = expected_screen(["7", "Alex", "^Z"], {"no": "7", "name": "Alex", "age": "0", "high": "0.000000",
                                                     "weight": "0.000000"})
    # Nothing is read after the Ctrl-Z: the last two prompts follow at once.
    failures += report("Ctrl-Z at the age prompt", lines, expected)
    print(f"{len(cases) + len(ansi_cases) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


def report(title: str, lines: list, expected: list) -> int:
    if lines == expected:
        print(f"ok: {title}")
        return 0
    print(f"FAILED: {title} (the expected prompts and report are written in data/{example.SOURCE.name})\n"
          "--- expected\n" + "\n".join(expected) + "\n--- on the screen\n" + "\n".join(lines))
    return 1


if __name__ == "__main__":
    sys.exit(main())
