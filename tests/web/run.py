#!/usr/bin/env python3
"""The web page in a real browser engine (Chromium, Firefox or WebKit, one per run), used as a
person uses it: the ROM dropped onto the page, chosen through the page's file input or, where
the browser can write files, chosen with the page's button and written in place; the answers
typed into its console and sent with Enter; then the exact text the dialogue showed, the outcome
the page tells in words, and the exact bytes of the file afterwards: written in place, or saved
with the page's save button (through the save picker where the browser has one, Chromium, or
as a download).

The cases, a file for each thing they cover (each file's docstring says what): dialogue.py, the
dialogue and its outcome over each way of giving a file; copies.py, the patched copies and
their saves; runs.py, one run at a time; keyboard.py, typing, pasting and focus; in_place.py,
files written in place; faults.py, the browser's file calls failing, never settling or keeping
nothing; looks.py, the page's layout, accessibility, version and requests. Each
class runs in every engine, or names the engines that offer what its cases need (`engines`).
What a person does and sees is in page_case.py, which runs in the page the scripts that stand
in for browser APIs (standins/) and those that measure what a person sees (measures/); the
engines are in engines.py, which drives Firefox through bidi.py, sends every engine's requests
through proxy.py, and ends the browsers' processes through reaping.py.

Usage: run.py chromium|firefox|webkit PAGE.html VERSION [AXE.js] [-- CASES...]   (run with the
Python that has Debian's python3-selenium and python3-websocket; VERSION: the project's
version, which the page shows; AXE.js: axe-core's script, for the accessibility audits; CASES:
unittest's choice of cases, such as `-k NAME` or `runs.Runs`, all of them if none)
"""
import contextlib
import os
import shutil
import sys
import tempfile
import unittest

# The console table, the fixture image and the exact texts are the console tests'.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import copies
import dialogue
import faults
import in_place
import keyboard
import looks
import runs
from engines import ENGINES
from page_case import RUN, PageCase
from proxy import LogServer
from reaping import adopt_orphans, end_orphans

CASES = (dialogue, copies, runs, keyboard, in_place, faults, looks)


def load_tests(loader, tests, pattern):
    """The cases that this run's engine runs, in the order of CASES."""
    suite = unittest.TestSuite()
    for module in CASES:
        for case in vars(module).values():
            if (isinstance(case, type) and issubclass(case, PageCase)
                    and case.__module__ == module.__name__ and RUN.engine in case.engines):
                suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


def main(arguments, cases):
    if len(arguments) not in (3, 4) or arguments[0] not in ENGINES:
        sys.exit(__doc__)
    RUN.engine, RUN.page, RUN.version = arguments[0], os.path.abspath(arguments[1]), arguments[2]
    RUN.axe = os.path.abspath(arguments[3]) if len(arguments) == 4 else None
    # First, so that whatever the browsers leave behind is this process's to end and reap last,
    # once every browser has quit.
    adopt_orphans()
    try:
        with tempfile.TemporaryDirectory() as tmp, contextlib.ExitStack() as cleanups:
            RUN.tmp, RUN.cleanups = tmp, cleanups
            served = os.path.join(tmp, "served")
            os.mkdir(served)
            shutil.copy(RUN.page, os.path.join(served, "rurarove.html"))
            RUN.server = LogServer(served)
            cleanups.callback(RUN.server.close)
            # The browsers started meanwhile quit first, as the cleanups end in reverse.
            program = unittest.main(argv=sys.argv[:1] + cases, verbosity=2, exit=False)
    finally:
        end_orphans()
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    ARGUMENTS, CASES_CHOSEN = sys.argv[1:], []
    if "--" in ARGUMENTS:
        at = ARGUMENTS.index("--")
        ARGUMENTS, CASES_CHOSEN = ARGUMENTS[:at], ARGUMENTS[at + 1:]
    sys.exit(main(ARGUMENTS, CASES_CHOSEN))
