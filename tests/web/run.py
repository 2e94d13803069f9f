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
class runs in every engine, or in those that offer what its cases need (`engines`).
What a person does and sees is in page_case.py, which runs in the page the scripts that stand
in for browser APIs (standins/) and those that measure what a person sees (measures/); the
engines are in engines.py, which drives Firefox through bidi.py, sends every engine's requests
through proxy.py, and ends the browsers' processes through tests/processes.py.

Usage: run.py [--keep] chromium|firefox|webkit PAGE.html VERSION [AXE.js] [-- CASES...]
(VERSION: the project's version, which the page shows; AXE.js: axe-core's script, for the
accessibility audits; the rest as for every suite, tests/harness.py: CASES such as `-k NAME` or
`runs.Runs`; --keep leaves the run's folder, with the files the cases gave the page, where a
case failed.) It runs with Debian's own Python, /usr/bin/python3: the Selenium and WebSocket
client it drives the browsers with are Debian's python3-selenium and python3-websocket, which
go with Debian's browsers and drivers, and Debian installs them for its own Python alone.
"""
import contextlib
import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

# The console table, the fixture image and the exact texts are the console tests', and so are
# the harness and the handling of processes.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

for module, package in (("selenium", "python3-selenium"), ("websocket", "python3-websocket")):
    if importlib.util.find_spec(module) is None:
        sys.exit("run.py: this Python (%s) has no %s: run the page's tests with Debian's own "
                 "Python, /usr/bin/python3, with Debian's package %s installed"
                 % (sys.executable, module, package))

import copies
import dialogue
import faults
import harness
import in_place
import keyboard
import looks
import runs
from engines import ENGINES
from page_case import RUN, PageCase
from processes import adopt_orphans, end_children
from proxy import LogServer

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


def main():
    def describe(parser):
        parser.add_argument("engine", choices=sorted(ENGINES), metavar="ENGINE",
                            help="the browser engine: " + ", ".join(sorted(ENGINES)))
        parser.add_argument("page", metavar="PAGE.html", help="the built page")
        parser.add_argument("version", metavar="VERSION", help="the version the page shows")
        parser.add_argument("axe", metavar="AXE.js", nargs="?",
                            help="axe-core's script, for the accessibility audits")

    facts, cases = harness.command_line(describe)
    RUN.engine, RUN.page, RUN.version = facts.engine, os.path.abspath(facts.page), facts.version
    RUN.axe = os.path.abspath(facts.axe) if facts.axe else None
    # First, so that whatever the browsers leave behind is this process's to end and reap last,
    # once every browser has quit.
    adopt_orphans()
    tmp = tempfile.mkdtemp(prefix="rurarove-page-")
    result = None
    try:
        with contextlib.ExitStack() as cleanups:
            RUN.tmp, RUN.cleanups = tmp, cleanups
            served = os.path.join(tmp, "served")
            os.mkdir(served)
            shutil.copy(RUN.page, os.path.join(served, "rurarove.html"))
            RUN.server = LogServer(served)
            cleanups.callback(RUN.server.close)
            # The browsers started meanwhile quit first, as the cleanups end in reverse.
            result = harness.run(cases)
    finally:
        end_children(0)
        if result is None or not harness.keep_if_failed(result, tmp, "the run's folder"):
            harness.remove(tmp)
    return 0 if result.wasSuccessful() else 1

if __name__ == "__main__":
    sys.exit(main())
