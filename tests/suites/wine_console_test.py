#!/usr/bin/env python3
"""wine_console_test.py RECORD_EXE CONSOLE_KEYS_EXE EXPECTED_TEXTS_EXE EXAMPLE_INPUT NAME_ROOM WINEPREFIX

record.exe at a Windows console: Wine's, on a terminal that tmux keeps, so
that what the console shows can be read back. Answers are typed as a person
types them, in UTF-8 (Wine's console takes them from the terminal as
UTF-16), and the whole screen must be the prompts, the answers' echo and
the report. Ctrl-Z is pressed through console_keys.exe, as Wine's console
takes that key from a terminal for an editing key. The prompts and reports
expected come from expected_texts.exe (the end-to-end table's statement of
them), the answers from the worked example's input, NAME_ROOM is the most
bytes of a name that are kept. Fails, by name, where wine, tmux or
localedef is missing, or the locales' sources that localedef reads."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# Set by main: the prompts, in order, and the example's answers.
PROMPTS = []
ANSWERS = []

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
        wait_for(PROMPTS[0], 180)
        for answer, next_prompt in zip(answers, PROMPTS[1:] + [None]):
            tmux("send-keys", "-t", "record", "-l", answer)
            tmux("send-keys", "-t", "record", "Enter")
            if next_prompt is not None:
                wait_for(next_prompt.lstrip("\n"), 30)
        shown = wait_for("EXIT=", 30)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True, check=False)
    return shown.rstrip("\n").split("\n")


def expected_screen(echoes: list, report_text: str) -> list:
    """Each prompt and what it echoed, then `report_text`."""
    text = ""
    for index, prompt in enumerate(PROMPTS):
        text += prompt + (echoes[index] + "\n" if index < len(echoes) else "")
    text += report_text
    for character, shows in WINE_SHOWS.items():
        text = text.replace(character, shows)
    return (text + "\nEXIT=0").split("\n")


def example_with_name(name: str) -> list:
    """The example's answers, with `name` typed for the name."""
    answers = list(ANSWERS)
    answers[1] = name
    return answers


def expected_texts(wine: str, program: str, cases: list) -> tuple:
    """The prompts, and the report for each case ("example", NAME or
    "values", NO, NAME, AGE, HIGH, WEIGHT), as expected_texts.exe gives
    them: a prompt for each of the example's answers."""
    lines = "".join("\t".join(case) + "\n" for case in cases).encode("utf-8")
    result = subprocess.run(f"{wine} {program}", shell=True, input=lines, capture_output=True, check=True)
    texts = result.stdout.decode("utf-8").split("\0")
    if texts[-1] != "" or len(texts) != len(ANSWERS) + len(cases) + 1:
        raise AssertionError(f"expected_texts.exe wrote {len(texts) - 1} texts, not a prompt for each of the "
                             f"{len(ANSWERS)} answers and {len(cases)} reports")
    return texts[:len(ANSWERS)], texts[len(ANSWERS):-1]


def main() -> int:
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    record_exe, console_keys_exe, expected_texts_exe, example_input, name_room, prefix = sys.argv[1:]
    ANSWERS.extend(Path(example_input).read_text(encoding="utf-8").splitlines())
    # Each tool, and the sources of the locales that localedef reads below.
    missing = [tool for tool in ("wine", "tmux", "localedef") if shutil.which(tool) is None]
    if not Path("/usr/share/i18n/locales/en_US").is_file():
        missing.append("the sources of the locales, /usr/share/i18n/locales")
    if missing:
        print(f"not installed: {', '.join(missing)} (tests/debian-packages lists each build's and stage's packages)")
        return 1
    def wine_in(locale: str) -> str:
        return f"env {locale} WINEPREFIX={prefix} WINEDEBUG=-all wine"

    wine = wine_in("LC_ALL=C.UTF-8")
    windows_path = subprocess.run(["env", f"WINEPREFIX={prefix}", "WINEDEBUG=-all", "winepath", "-w", record_exe],
                                  check=True, capture_output=True, text=True).stdout.strip()
    # 3-byte characters, one more than the room holds whole: the one that
    # the cut would split is dropped.
    kept = int(name_room) // 3
    long_name = "\u674e" * (kept + 1)
    cases = [
        # what it is, the name typed, the name the report shows
        ("Chinese name", "\u674e\u660e", "\u674e\u660e"),
        ("accented name", "Jos\u00e9", "Jos\u00e9"),
        ("accented name, diaeresis", "Zo\u00eb", "Zo\u00eb"),
        ("emoji name", "Ana\U0001F600", "Ana\U0001F600"),
        ("long name of 3-byte characters", long_name, "\u674e" * kept),
    ]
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
    # Ctrl-Z, then Enter, at the age prompt: the input ends there.
    ctrl_z_values = ("values", "7", "Alex", "0", "0.000000", "0.000000")
    prompts, reports = expected_texts(wine, expected_texts_exe, [("example", name) for _, _, name in cases]
                                      + [("example", case[3]) for case in ansi_cases] + [ctrl_z_values])
    PROMPTS.extend(prompts)
    reports = iter(reports)

    failures = 0
    for title, typed, _ in cases:
        answers = example_with_name(typed)
        lines = run_on_console(f"{wine} {record_exe}", answers)
        failures += report(title, lines, expected_screen(answers, next(reports)))
    with tempfile.TemporaryDirectory() as scratch:
        for title, locale, code_page, name in ansi_cases:
            wait_for_wineserver(prefix)
            subprocess.run(["localedef", "-i", locale, "-f", "UTF-8", f"{scratch}/{locale}.UTF-8"], check=True)
            answers = example_with_name(name)
            saved = Path(scratch, f"{locale}.txt")
            saved.write_bytes("".join(answer + "\r\n" for answer in answers).encode(code_page))
            lines = run_on_console(f"{wine_in(f'LOCPATH={scratch} LC_ALL={locale}.UTF-8')} {record_exe} < {saved}", [])
            failures += report(title, lines, expected_screen([], next(reports)))

    wait_for_wineserver(prefix)
    keys = "7|Alex|^Z|"
    lines = run_on_console(f"{wine} {console_keys_exe} '{keys}' '{windows_path}'", [])
    expected = expected_screen(["7", "Alex", "^Z"], next(reports))
    # Nothing is read after the Ctrl-Z: the last two prompts follow at once.
    failures += report("Ctrl-Z at the age prompt", lines, expected)
    print(f"{len(cases) + len(ansi_cases) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


def report(title: str, lines: list, expected: list) -> int:
    if lines == expected:
        print(f"ok: {title}")
        return 0
    print(f"FAILED: {title} (the expected prompts and report are written in tests/helpers/record_table.hpp)\n"
          "--- expected\n" + "\n".join(expected) + "\n--- on the screen\n" + "\n".join(lines))
    return 1


if __name__ == "__main__":
    sys.exit(main())
