#!/usr/bin/env python3
"""The 32-bit program's runs are skipped where the kernel runs no 32-bit x86 code, and only
there, on every machine: told "no", the gate starts nothing, says why and exits with CTest's
skip status; told "yes", it runs the command as it is; asked nothing, its probe answers as the
kernel does for a 32-bit program of the test's own. In the 32-bit build, exactly the tests that
start Wine or fetch its DLLs go through it, each with that status as its skip status: CTest
reports those as skipped, and every other test still runs.

Usage: needs_x86_32_test.py [--keep] CTEST TESTS_FOLDER [-- CASES...]
(TESTS_FOLDER: the build's tests/ folder; the rest as for every suite, tests/harness.py)
"""
import errno
import json
import os
import subprocess
import sys
import tempfile
import unittest

import harness
# The SKIP_RETURN_CODE that tests/CMakeLists.txt gives the gated tests.
from harness import SKIPPED, SLOW_STEP_LIMIT

GATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "needs_x86_32.py")
SAID = b"skipped: this machine's kernel runs no 32-bit x86 code\n"
# Writes "32-bit code ran" to standard output and exits, through the 32-bit system call gate.
SAYS = (b".globl _start\n_start:\n  movl $4, %eax\n  movl $1, %ebx\n  movl $said, %ecx\n"
        b"  movl $16, %edx\n  int $0x80\n  movl $1, %eax\n  movl $0, %ebx\n  int $0x80\n"
        b".data\nsaid: .ascii \"32-bit code ran\\n\"\n")
BUILD = {}  # set from the command line


def gate(answer, script):
    """Runs `script` through the gate with RURAROVE_RUNS_X86_32 set to `answer` (None: unset)."""
    env = dict(os.environ)
    env.pop("RURAROVE_RUNS_X86_32", None)
    if answer is not None:
        env["RURAROVE_RUNS_X86_32"] = answer
    return subprocess.run([sys.executable, GATE, "sh", "-c", script], env=env,
                          capture_output=True, timeout=SLOW_STEP_LIMIT, check=False)


class Gate(unittest.TestCase):
    def test_no_starts_nothing_and_says_why(self):
        with tempfile.TemporaryDirectory() as work:
            started = os.path.join(work, "started")
            done = gate("no", "touch '%s'" % started)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (SKIPPED, SAID, b""))
            self.assertFalse(os.path.exists(started))

    def test_yes_runs_the_command_as_it_is(self):
        done = gate("yes", "echo out; echo err >&2; exit 3")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (3, b"out\n", b"err\n"))

    def test_any_other_answer_fails_without_starting_it(self):
        done = gate("No", "echo started")
        self.assertNotIn(done.returncode, (0, SKIPPED))
        self.assertNotIn(b"started", done.stdout)

    def test_the_probe_answers_as_the_kernel_does(self):
        # The kernel is asked by a 32-bit program of this test's own, which says so through the
        # 32-bit call gate: it runs, or the kernel refuses its format.
        with tempfile.TemporaryDirectory() as work:
            program = os.path.join(work, "says")
            subprocess.run(["as", "--32", "-o", program + ".o"], input=SAYS, check=True)
            subprocess.run(["ld", "-m", "elf_i386", "-o", program, program + ".o"], check=True)
            try:
                runs = subprocess.run([program], capture_output=True, check=False).stdout
            except OSError as error:
                self.assertEqual(error.errno, errno.ENOEXEC)
                runs = None
        done = gate(None, "echo runs")
        self.assertEqual((done.returncode, done.stdout),
                         (0, b"runs\n") if runs == b"32-bit code ran\n" else (SKIPPED, SAID),
                         done.stderr)
        print("this machine:", done.stdout.decode().strip())


class Wiring(unittest.TestCase):
    def test_exactly_the_wine_runs_go_through_the_gate(self):
        # Listed from the tests' own folder: in the build's top folder CTest would rewrite the
        # log of the run that runs this test.
        listed = subprocess.run([BUILD["ctest"], "--show-only=json-v1"], cwd=BUILD["tests"],
                                capture_output=True, timeout=SLOW_STEP_LIMIT, check=True)
        tests = json.loads(listed.stdout)["tests"]
        self.assertIn("wine_i386_dlls", [test["name"] for test in tests])
        for test in tests:
            with self.subTest(test["name"]):
                names = [os.path.basename(part) for part in test["command"]]
                wine = "wine-run.sh" in names or "wine-i386-dlls.sh" in names
                self.assertEqual("needs_x86_32.py" in names, wine, test["command"])
                if wine:
                    properties = {p["name"]: p["value"] for p in test["properties"]}
                    self.assertEqual(properties.get("SKIP_RETURN_CODE"), SKIPPED, "skip status")


def main():
    def describe(parser):
        parser.add_argument("ctest", metavar="CTEST", help="the ctest of the build")
        parser.add_argument("tests", metavar="TESTS_FOLDER", help="the build's tests/ folder")

    facts, cases = harness.command_line(describe)
    BUILD.update(ctest=facts.ctest, tests=facts.tests)
    sys.exit(not harness.run(cases).wasSuccessful())


if __name__ == "__main__":
    main()
