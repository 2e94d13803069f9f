"""What the end-to-end tests of the console program share: the program they run, as their
command line names it; running it as its users and their scripts run it, on pipes, from a file
or on a pseudo-terminal, and reading what it shows; the cases that need root; and the run of a
test file's cases. Each test file is runnable alone, as CTest runs it (tests/CMakeLists.txt), and
takes its command line as every suite does (tests/harness.py):

    python3 tests/console_NAME_test.py [--keep] [--windows | --sanitized | --emulated]
        COMMAND... [-- CASES...]

COMMAND: the command that starts the program; CASES: unittest's choice of cases, such as
`-k NAME` or a class's name, all of the file's if none. For instance:

    python3 tests/console_typing_test.py build/default/rurarove -- -k test_pipe_waits
    python3 tests/console_typing_test.py --windows cmake/wine-run.sh \\
        build/windows-x64/wineprefix build/windows-x64/rurarove.exe

--windows: the program is a Windows build run under Wine. Its line ends must be CR LF and are
compared as LF; the cases that need a POSIX program are skipped.
--sanitized: the program carries a sanitizer runtime, which opens files of its own and reserves
far more address space than a memory limit allows, so neither the system-call trace nor the
address-space limit is checked.
--emulated: the program is a Linux program for another processor, run under the qemu-user
emulator that COMMAND starts with. The system-call trace is the emulator's, so it is not
checked; the address-space limit is raised by what the emulator needs, where it can apply.

The cases that need root stand in files of their own, console_NAME_as_root_test.py, each a
CTest test of its own, which CI runs as root; each such case is marked @as_root with why it
needs root. Where this process is not root, each is skipped, saying why, and the file exits with
harness.SKIPPED, having said why in one line. A case marked so in any other file fails that file
as it loads, and a case that needs root but is not marked fails where it is not run as root: the
other files run whole for any user.
"""
import argparse
import contextlib
import os
import pty
import re
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

import harness
from dialogue_cases import MEMORY_LIMIT, MiB, feed, make_image
from processes import started
from wine_start import WINE_START_FAILURE, say_once_more, wine_could_not_start


class Program:
    """The program under test, as the command line names it, and what its kind allows."""

    def __init__(self):
        self.command = []  # the command that starts it
        self.windows = self.sanitized = self.emulated = False
        # Seconds any one run may take: the program must never hang on any of these inputs.
        # Longer under an emulator.
        self.run_limit = harness.STEP_LIMIT
        # The address space a run with a huge line may have, or None, and then why no limit
        # can be set.
        self.address_limit, self.no_limit_because = MEMORY_LIMIT, ""
        # The environment of a program run under strace: LeakSanitizer cannot run under a
        # tracer, and says so on standard error; the other sanitizers still watch the run.
        self.traced_environment = None


PROGRAM = Program()  # set from the command line


def console_text(out):
    """The program's output with its platform's line ends as LF."""
    if PROGRAM.windows:
        assert b"\n" not in out.replace(b"\r\n", b""), "bare LF from a Windows build: %r" % out
        return out.replace(b"\r\n", b"\n")
    return out


def on_screen(text):
    """Text as a console shows it, without escape sequences, spaces and line ends."""
    text = re.sub(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[@-_]", b"", text)
    return re.sub(rb"[ \r\n]", b"", text)


def descriptors(pid):
    """The descriptors a process has open: each number, with what it leads to."""
    folder = "/proc/%d/fd" % pid
    return {int(fd): os.readlink(os.path.join(folder, fd)) for fd in os.listdir(folder)}


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    """The file's bytes, or None where there is none (nothing, or a folder)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return None


class WineCouldNotStart(Exception):
    """Wine itself failed to start a program, which then never ran: args[0] says what Wine did
    instead (tests/wine_start.py tells the two apart)."""


def once_more_if_wine_could_not_start(run, started="the program"):
    """Runs `run`; where Wine itself could not start `started` in it, says so in the test's log
    and runs it once more. Every other failure fails at once, and so does a second failure to
    start. Inside a subtest, whose failures unittest keeps to the subtest, the retry must be
    there too."""
    try:
        return run()
    except WineCouldNotStart as failure:
        say_once_more(failure.args[0], started)
    try:
        return run()
    except WineCouldNotStart as failure:
        raise AssertionError("Wine could not start %s a second time (%s)"
                             % (started, failure.args[0])) from None


def retried_when_wine_could_not_start(test):
    def run(self):
        return once_more_if_wine_could_not_start(lambda: test(self))
    run.__name__ = test.__name__
    return run


def needs_posix(test):
    if PROGRAM.windows:
        test.skipTest("needs a POSIX program")


NEEDS_ROOT = "needs root: "


def as_root(why):
    """Marks a case, or a class of them, that needs root, saying `why`: it stands in a file of
    cases for root (console_NAME_as_root_test.py), and where this process is not root it is
    skipped, saying why."""
    def mark(case):
        if not sys.modules[case.__module__].__file__.endswith("_as_root_test.py"):
            raise TypeError("%s is marked @as_root outside a file of cases for root "
                            "(console_NAME_as_root_test.py)" % case.__qualname__)
        case.as_root = True
        return unittest.skipUnless(os.geteuid() == 0, NEEDS_ROOT + why)(case)
    return mark


def needs_root(test, why):
    """Where this process is not root, fails the case, saying `why` it needs root: a case that
    needs root is marked @as_root, and so skipped for another user before it starts."""
    if os.geteuid() != 0:
        test.fail(NEEDS_ROOT + why + ", but the case is not marked @as_root")


class ProgramTest(unittest.TestCase):
    """A test of the built program, with a temporary folder of its own, `top`, removed at the
    end whatever is left in it (harness.case_folder); `before`, the stand-in image that a case
    starts from, and `image`, where in that folder a case puts it unless it says otherwise."""

    def setUp(self):
        self.top = harness.case_folder(self)
        self.before = make_image()
        self.image = os.path.join(self.top, "image.bin")
        # Answers typed from a file lie apart, so that a run's folder shows anything it made.
        self.answers = os.path.join(self.top, "answers.txt")

    def run_dialogue(self, args, typed, cwd=None, stdin="pipe", console="pipe", closed=(),
                     limits=()):
        """Runs one whole dialogue, the program started as a shell starts it with `args` after
        its name: standard input "pipe" or "file", on which `typed` comes (bytes, or a Feed);
        the console output a pipe, "broken pipe" (one nobody reads) or "full device"; the
        descriptors `closed` closed and the resource `limits` set. Returns its CompletedProcess,
        with the output as console text (None where it is not a pipe). Where Wine itself could
        not start the program, runs it once more."""
        return once_more_if_wine_could_not_start(lambda: self.run_once(
            PROGRAM.command + args, typed, cwd, stdin, console, closed, limits))

    def run_once(self, command, typed, cwd, stdin, console, closed, limits):
        if stdin == "file":
            with open(self.answers, "wb") as f:
                feed(f, typed, sparse=True)
            stdin = open(self.answers, "rb")
        else:
            stdin = subprocess.PIPE
        broken = None
        if console == "broken pipe":
            read_end, broken = os.pipe()
            os.close(read_end)
            stdout = broken
        elif console == "full device":
            stdout = open("/dev/full", "wb")
        else:
            stdout = subprocess.PIPE

        def start():
            for limit, value in limits:
                resource.setrlimit(limit, (value, value))
            for fd in closed:
                os.close(fd)

        # SIGXFSZ and SIGPIPE are left at their defaults in the program, as a shell leaves them.
        with started(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                     preexec_fn=start) as process:
            for stream in (stdin, stdout):
                if hasattr(stream, "close"):
                    stream.close()
            if broken is not None:
                os.close(broken)
            collected = {}

            def collect(name, stream):
                collected[name] = stream.read()

            def write_answers():
                try:
                    feed(process.stdin, typed)
                    process.stdin.close()
                except BrokenPipeError:  # the program need not read all that was typed
                    pass

            workers = [threading.Thread(target=collect, args=("err", process.stderr))]
            if process.stdout:
                workers.append(threading.Thread(target=collect, args=("out", process.stdout)))
            if process.stdin:
                workers.append(threading.Thread(target=write_answers))
            for worker in workers:
                worker.start()
            timer = threading.Timer(PROGRAM.run_limit, process.kill)
            timer.start()
            process.wait()
            timed_out = not timer.is_alive()
            timer.cancel()
            for worker in workers:
                worker.join()
        self.assertFalse(timed_out, "the program ran longer than %d s" % PROGRAM.run_limit)
        out, err = collected.get("out"), collected.get("err")
        if PROGRAM.windows:
            # With its standard output closed, the program prints nothing there, rightly.
            failed = wine_could_not_start(process.returncode, None if 1 in closed else out, err)
            if failed:
                raise WineCouldNotStart(failed)
        return subprocess.CompletedProcess(command, process.returncode,
                                           None if out is None else console_text(out), err)

    def piped(self, path, run_as=()):
        """The program started on `path` with pipes for its console, through the command
        `run_as` if one is given (as another user, from a copy that user may reach), for the
        body of a with statement; ended at its end."""
        program = self.reachable_program() if run_as else PROGRAM.command
        return started([*run_as, *program, path], stdin=subprocess.PIPE,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @contextlib.contextmanager
    def on_terminal(self, path, stderr=None):
        """The program started on `path` on a new pseudo-terminal, its standard error there too
        unless `stderr` says where, for the body of a with statement: (process, the terminal's
        master descriptor); both ended at its end. It is not the program's controlling
        terminal: its closing is seen by reading, not by a hang-up signal that would end any
        program. Under Wine the program gets a real Windows console there, which reads the
        terminal raw and edits lines itself; the terminal is set so before Wine starts, or keys
        sent early are cooked by it (Enter arrives as Ctrl-J) and Ctrl-Z becomes a stop signal
        for Wine itself."""
        master, slave = pty.openpty()
        try:
            if PROGRAM.windows:
                tty.setraw(slave)
            with started(PROGRAM.command + [path], stdin=slave, stdout=slave,
                         stderr=slave if stderr is None else stderr) as process:
                os.close(slave)
                slave = None
                yield process, master
        finally:
            if slave is not None:
                os.close(slave)
            with contextlib.suppress(OSError):  # the case may have closed it, to hang up
                os.close(master)

    @staticmethod
    def type_text(process, text):
        process.stdin.write(text)
        process.stdin.flush()

    def assert_still_waiting(self, process, settle=0.3):
        time.sleep(settle)
        self.assertIsNone(process.poll(), "the program ended without a fresh Enter")

    def read_until(self, fd, expected, seen, screen=False):
        """Reads fd until the bytes seen so far end with `expected`; returns all seen. With
        `screen`, until they hold it as a person sees it on a terminal: Wine draws its console
        with escape sequences and moves the cursor over spaces, so those are left out, and so
        are line ends, which a terminal sends as CR LF."""
        def arrived():
            if screen:
                return on_screen(expected) in on_screen(seen)
            return console_text(seen).endswith(expected)

        deadline = time.monotonic() + PROGRAM.run_limit
        while not arrived():
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                self.fail("timed out waiting for %r, seen %r" % (expected, seen))
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # a pseudo-terminal reports EIO once the program is gone
                chunk = b""
            if not chunk:
                # The program's banner comes first: an output that ends before anything of it
                # shows is Wine's failure to start the program (tests/wine_start.py).
                if PROGRAM.windows and (not on_screen(seen) or WINE_START_FAILURE in seen):
                    raise WineCouldNotStart("the output ended at %r" % seen)
                self.fail("output ended waiting for %r, seen %r" % (expected, seen))
            seen += chunk
        return seen

    def reachable_program(self):
        """The command that starts the program, with the program's file copied into this
        test's folder, for a run as another user: the build's folder may be one that only its
        owner may enter, as a clone under /root is. (An emulator opens that file too.)"""
        os.chmod(self.top, 0o755)
        folder = tempfile.mkdtemp(dir=self.top)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(PROGRAM.command[-1]))
        shutil.copy(PROGRAM.command[-1], copy)
        return PROGRAM.command[:-1] + [copy]


def main():
    """Runs the started test file's cases that its command line chooses (this module's
    docstring says how), and exits as CTest expects."""
    def describe(parser):
        kinds = parser.add_mutually_exclusive_group()
        kinds.add_argument("--windows", dest="kind", action="store_const", const="windows",
                           help="a Windows build, run under Wine")
        kinds.add_argument("--sanitized", dest="kind", action="store_const", const="sanitized",
                           help="a build that carries a sanitizer runtime")
        kinds.add_argument("--emulated", dest="kind", action="store_const", const="emulated",
                           help="a Linux build for another processor, run under qemu-user")
        parser.add_argument("command", nargs=argparse.REMAINDER, metavar="COMMAND...",
                            help="the command that starts the program")

    facts, cases = harness.command_line(describe,
                                        sys.modules["__main__"].__doc__ + "\n" + __doc__)
    if not facts.command:
        sys.exit("%s: the command that starts the program is missing (--help says more)"
                 % os.path.basename(sys.argv[0]))
    if facts.kind == "windows":
        PROGRAM.windows = True
        # Wine starts a program in about a second, and its console a few more.
        PROGRAM.run_limit = harness.SLOW_STEP_LIMIT
        PROGRAM.address_limit = None
        PROGRAM.no_limit_because = "Wine reserves far more address space than that"
    elif facts.kind == "sanitized":
        PROGRAM.sanitized = True
        PROGRAM.address_limit = None
        PROGRAM.no_limit_because = "the sanitizer runtime reserves terabytes of it"
        PROGRAM.traced_environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    elif facts.kind == "emulated":
        PROGRAM.emulated = True
        # An emulated program reads a line of hundreds of megabytes in about five seconds.
        PROGRAM.run_limit = harness.SLOW_STEP_LIMIT
        emulator = os.path.basename(facts.command[0])
        if emulator == "qemu-aarch64":
            # Measured: qemu-aarch64 needs about 270 MiB of its own (its translation buffer and
            # mappings); the program's memory then counts against the limit as on a machine.
            PROGRAM.address_limit = MEMORY_LIMIT + 256 * MiB
        else:
            PROGRAM.address_limit = None
            PROGRAM.no_limit_because = (
                "%s reserves the whole 4 GiB of a 32-bit program's address space at start, so "
                "the program's memory grows inside it unseen by a limit" % emulator)
    # Each case runs in a folder of its own, so a relative path would no longer lead anywhere.
    PROGRAM.command = [os.path.abspath(part) if os.sep in part and os.path.exists(part) else part
                       for part in facts.command]
    result = harness.run(cases)
    # Where this process is not root, a file of cases for root is reported as skipped (by
    # CTest, by its exit status), saying why in one line.
    not_root = list(dict.fromkeys(reason[len(NEEDS_ROOT):] for _, reason in result.skipped
                                  if reason.startswith(NEEDS_ROOT)))
    if not_root and result.wasSuccessful():
        print("skipped, not run as root: " + NEEDS_ROOT + "; ".join(not_root))
        sys.exit(harness.SKIPPED)
    sys.exit(not result.wasSuccessful())
