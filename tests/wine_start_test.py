#!/usr/bin/env python3
"""The Wine harness tries again only a start that Wine itself failed, and only once: a program
that fails in any other way, even before its first word, fails the test at once, and Wine
failing twice fails it whatever Wine's exit status.

Usage: wine_start_test.py [--keep] [-- CASES...]   (as every suite, tests/harness.py)
"""
import os
import subprocess
import sys
import tempfile
import unittest

import harness

WINE_START = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_start.py")
WINE_FAILS = 'echo "Application could not be started."; echo "ShellExecuteEx failed: Internal error."; exit 1'
# As Wine shows a program that crashed before it printed anything (its status: the exception).
CRASH = ('echo "Unhandled exception: page fault on write access to 0x00000000"; '
         'echo "wine: Unhandled page fault on write access" >&2; exit 5')


class WineStart(unittest.TestCase):
    def test_only_wine_start_failures_are_tried_once_more(self):
        # name, what the first start does, what a second does, status, runs, "once more" said
        cases = [
            ("Wine fails, then the program runs", WINE_FAILS, "echo ran; exit 0", 0, 2, True),
            ("Wine fails twice", WINE_FAILS, WINE_FAILS, 1, 2, True),
            ("nothing printed, then the program runs", "exit 0", "echo ran; exit 0", 0, 2, True),
            ("nothing printed twice, with Wine's status 0", "exit 0", "exit 0", 1, 2, True),
            ("nothing printed but on standard error, then it runs", "echo oops >&2; exit 53",
             "echo ran", 0, 2, True),
            ("the program fails", "echo wrong; exit 1", "exit 0", 1, 1, False),
            ("the program crashes at start", CRASH, "echo ran; exit 0", 5, 1, False),
            ("Wine's words, but on standard error too", WINE_FAILS.replace(
                "exit 1", "echo oops >&2; exit 1"), "exit 0", 1, 1, False),
            ("Wine's words, another status", WINE_FAILS.replace("exit 1", "exit 3"),
             "exit 0", 3, 1, False),
            ("the program passes", "echo ran; exit 0", "exit 1", 0, 1, False),
        ]
        for name, first, second, status, runs, retried in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                count = os.path.join(work, "runs")
                # Each start appends a line to `count`, then acts as the first or the second.
                script = ('echo >> "$1"; if [ "$(wc -l < "$1")" -eq 1 ]; then %s; else %s; fi'
                          % (first, second))
                done = subprocess.run(
                    [sys.executable, WINE_START, "sh", "-c", script, "sh", count],
                    capture_output=True, timeout=harness.STEP_LIMIT, check=False)
                with open(count) as f:
                    self.assertEqual(len(f.readlines()), runs)
                self.assertEqual(done.returncode, status)
                self.assertEqual(b"once more" in done.stderr, retried, done.stderr)


def main():
    _, cases = harness.command_line(lambda parser: None)  # it tests no build: no facts
    sys.exit(not harness.run(cases).wasSuccessful())


if __name__ == "__main__":
    main()
