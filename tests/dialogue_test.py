#!/usr/bin/env python3
"""End-to-end tests: the built program run as its users and their scripts run it, through
pipes, from a file and on a pseudo-terminal, with standard streams closed, with no argument at
all, under resource limits and with a console output that fails, checking the exact console
bytes, the exact file bytes after the run, an empty standard error and exit status 0. Then what
the end prompt promises against everything else that can happen to the file: other programs
changing it under a prompt (on disk, through FUSE mounts, under Wine, another file system
mounted over its folder), faults injected into the program's calls and changes made between two
of them (strace), read permission taken away, an image in the root folder, the descriptors left
open at each prompt, and a power cut right after the end prompt (ext4 and overlayfs on a loop
device). The cases that mount, run the program as another user or write in the root folder
need root, as CI runs them (@as_root): they make a part of their own, --as-root, which, where
this process is not root, skips each such case where it needs root and exits with 77, having
said why in one line. Where this machine cannot mount, those cases skip and say why.

Usage: dialogue_test.py [--as-root] [--windows | --sanitized | --emulated] COMMAND...
[-- CASES...]
(COMMAND: the command that starts the program; CASES: unittest's choice of cases, such as
`-k NAME` or `TimedDialogue`, all of the part's if none)
--as-root: the cases that need root, instead of the others.
--windows: the program is a Windows build run under Wine. Its line ends must be CR LF and are
compared as LF; the cases that need a POSIX program are skipped.
--sanitized: the program carries a sanitizer runtime, which opens files of its own and reserves
far more address space than a memory limit allows, so neither the system-call trace nor the
address-space limit is checked.
--emulated: the program is a Linux program for another processor, run under the qemu-user
emulator that COMMAND starts with. The system-call trace is the emulator's, so it is not
checked; the address-space limit is raised by what the emulator needs, where it can apply.
"""
import contextlib
import ctypes
import os
import pty
import pwd
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import tty
import threading
import time
import unittest

from dialogue_cases import (ACT_PROMPT, BANNER, CANNOT_WRITE, END, MEMORY_LIMIT, MiB, NO_HEX,
                            SIGNATURE, SIGNATURE_AT, USAGE, WRONG_IMAGE, ZONE_AT, ZONE_PROMPT,
                            dialogue_table, feed, make_image, patched)
from wine_start import WINE_START_FAILURE, say_once_more, wine_could_not_start

PROGRAM = []  # set from the command line
AS_ROOT = False
WINDOWS = False
SANITIZED = False
EMULATED = False
# The address space a run with a huge line may have, or why no limit can be set.
ADDRESS_LIMIT = MEMORY_LIMIT
NO_LIMIT_BECAUSE = ""

# The environment of a program run under strace: LeakSanitizer cannot run under a tracer, and
# says so on standard error; the other sanitizers still watch the run.
TRACED_ENVIRONMENT = None

# Seconds any one run may take: the program must never hang on any of these inputs. Ten times
# and more what the slowest case needs on an idle machine (a 256 MiB line through a pipe, about
# 1.5 s), so that a busy machine never fails a run that works; set higher under an emulator.
RUN_LIMIT = 30


def console_text(out):
    """The program's output with its platform's line ends as LF."""
    if WINDOWS:
        assert b"\n" not in out.replace(b"\r\n", b""), "bare LF from a Windows build: %r" % out
        return out.replace(b"\r\n", b"\n")
    return out


class WineCouldNotStart(Exception):
    """Wine itself failed to start the program, which then never ran: args[0] is what it said."""


def once_more_if_wine_could_not_start(run):
    """Runs `run`; where Wine itself could not start the program, says so in the test's log
    and runs it once more. Every other failure fails at once."""
    try:
        return run()
    except WineCouldNotStart as failure:
        say_once_more(failure.args[0])
        return run()


def retried_when_wine_could_not_start(test):
    def run(self):
        return once_more_if_wine_could_not_start(lambda: test(self))
    run.__name__ = test.__name__
    return run


def needs_posix(test):
    if WINDOWS:
        test.skipTest("needs a POSIX program")


NEEDS_ROOT = "needs root: "


def as_root(case):
    """Marks a case, or a class of them, that needs root: it runs in the part for root."""
    case.as_root = True
    return case


def marked_as_root(case_class, name):
    return (getattr(case_class, "as_root", False) or
            getattr(getattr(case_class, name), "as_root", False))


def needs_root(test, why):
    """Where this process is not root, skips the case, saying `why` it needs root; a case not
    marked @as_root fails instead, since the other part must run whole for any user."""
    if os.geteuid() == 0:
        return
    if not marked_as_root(type(test), test.id().rsplit(".", 1)[1]):
        test.fail(NEEDS_ROOT + why + ", but the case is not marked @as_root")
    test.skipTest(NEEDS_ROOT + why)


class PartLoader(unittest.TestLoader):
    """Loads one part's cases: those marked @as_root with --as-root, else the others."""

    def getTestCaseNames(self, case_class):
        return [name for name in super().getTestCaseNames(case_class)
                if marked_as_root(case_class, name) == AS_ROOT]


def start_with_no_arguments(command, **popen):
    """Starts `command`, an x86-64 program, with an empty argument vector, as a kernel before
    Linux 5.18 starts it: the count 0, the null that ends the vector, then the environment
    (later kernels give it one empty argument instead). It is started with its name alone,
    stopped (traced) before its first instruction, and its stack moved on by two words, which
    keeps it aligned: the null after the name is then the count, and the first environment
    string, made null, ends the vector; the rest of the environment follows. Returns the
    Popen."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    traceme, peekdata, peekuser, pokedata, pokeuser, detach = 0, 2, 3, 5, 6, 17
    stack_pointer, word = 19 * 8, 8  # rsp's place in x86-64's struct user_regs_struct

    def ptrace(request, address, data=None):
        ctypes.set_errno(0)
        result = libc.ptrace(request, process.pid, address, data)
        if ctypes.get_errno() != 0:
            raise OSError(ctypes.get_errno(), "ptrace: " + os.strerror(ctypes.get_errno()))
        return result & (2**64 - 1)

    process = subprocess.Popen(command, preexec_fn=lambda: libc.ptrace(traceme, 0, None, None),
                               **popen)
    _, status = os.waitpid(process.pid, 0)  # stopped as its program is loaded
    if not os.WIFSTOPPED(status):
        raise OSError("the program did not stop at its start")
    top = ptrace(peekuser, stack_pointer)
    if [ptrace(peekdata, top + i * word) == 0 for i in range(3)] != [False, False, True]:
        raise OSError("the program did not start with its name alone")
    ptrace(pokedata, top + 3 * word, 0)
    ptrace(pokeuser, stack_pointer, top + 2 * word)
    ptrace(detach, None)
    return process


def system_program(name):
    """The path of a program where root's PATH finds it, also where this PATH has no /sbin, as
    an ordinary user's has not."""
    return shutil.which(name, path=os.pathsep.join(
        [os.environ.get("PATH", os.defpath), "/usr/sbin", "/sbin"])) or name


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


class ProgramTest(unittest.TestCase):
    """A test of the built program, with a temporary folder of its own, `top`, removed at the
    end whatever is left in it."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.top = folder.name

    def read_until(self, fd, expected, seen, screen=False):
        """Reads fd until the bytes seen so far end with `expected`; returns all seen. With
        `screen`, until they hold it as a person sees it: Wine draws its console with escape
        sequences and moves the cursor over spaces, so those are left out."""
        def arrived():
            if screen:
                return on_screen(expected) in on_screen(seen)
            return console_text(seen).endswith(expected)

        deadline = time.monotonic() + RUN_LIMIT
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
                if WINDOWS and WINE_START_FAILURE in seen:
                    raise WineCouldNotStart(seen)
                self.fail("output ended waiting for %r, seen %r" % (expected, seen))
            seen += chunk
        return seen

    def mount(self, how, folder=None):
        """A new folder, or `folder`, with `how` mounted on it until the test ends; skips,
        saying why, where this machine cannot mount (not root, no loop devices)."""
        needs_root(self, "mounts a file system")
        folder = folder or tempfile.mkdtemp(dir=self.top)
        done = subprocess.run(["mount", *how, folder], capture_output=True, timeout=RUN_LIMIT)
        if done.returncode != 0:
            self.skipTest("cannot mount here: %s" % done.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", folder], check=True, timeout=RUN_LIMIT)
        return folder

    def new_ext4(self, size):
        """A fresh ext4 file system of `size` bytes in an image file of this test's folder;
        returns the image file's path, for `mount -o loop`."""
        disk = tempfile.mktemp(dir=self.top, suffix=".img")
        with open(disk, "wb") as f:
            f.truncate(size)
        subprocess.run([system_program("mkfs.ext4"), "-q", "-F", disk], check=True,
                       capture_output=True, timeout=RUN_LIMIT)
        return disk

    def reachable_program(self):
        """The command that starts the program, with the program's file copied into this
        test's folder, for a run as another user: the build's folder may be one that only its
        owner may enter, as a clone under /root is. (An emulator opens that file too.)"""
        os.chmod(self.top, 0o755)
        folder = tempfile.mkdtemp(dir=self.top)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(PROGRAM[-1]))
        shutil.copy(PROGRAM[-1], copy)
        return PROGRAM[:-1] + [copy]


class Dialogue(ProgramTest):
    def setUp(self):
        super().setUp()
        # The answers live apart, so that each case's folder shows anything the program made.
        self.answers = os.path.join(self.top, "answers.txt")

    def run_program(self, args, typed, stdin, cwd, console="pipe", closed=(), limits=()):
        """Runs one whole dialogue as started by a shell: stdin "pipe" or "file", the console
        output a pipe or one whose writes all fail, the descriptors `closed` closed and the
        resource `limits` set. Returns (exit status, stdout or None, stderr or None)."""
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
        process = subprocess.Popen(PROGRAM + args, stdin=stdin, stdout=stdout,
                                   stderr=subprocess.PIPE, cwd=cwd, preexec_fn=start)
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
        timer = threading.Timer(RUN_LIMIT, process.kill)
        timer.start()
        process.wait()
        timed_out = not timer.is_alive()
        timer.cancel()
        for worker in workers:
            worker.join()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()
        self.assertFalse(timed_out, "the program ran longer than %d s" % RUN_LIMIT)
        out, err = collected.get("out"), collected.get("err")
        if WINDOWS:
            # Where its output is not seen, exit status 1 with nothing on standard error is
            # the sign: the program itself exits with 0 on every path.
            if (wine_could_not_start(process.returncode, out, err) or
                    (out is None and process.returncode == 1 and not err)):
                raise WineCouldNotStart(out or b"exit status 1, nothing on standard error")
        return process.returncode, out, err

    def test_dialogue_table(self):
        with self.subTest("huge lines under an address-space limit"):
            if ADDRESS_LIMIT is None:
                self.skipTest(NO_LIMIT_BECAUSE)
        for case in dialogue_table(address_limit=ADDRESS_LIMIT):
            if case.posix and WINDOWS:
                continue
            for stdin in case.stdin:
                for run in range(case.runs):
                    with self.subTest(case.name, stdin=stdin, run=run):
                        work = tempfile.mkdtemp(dir=self.top)
                        file_name = case.args[0] if case.args else "image.bin"
                        path = os.path.join(work, file_name)
                        if case.before is not None:
                            write_file(path, case.before)
                        status, out, err = once_more_if_wine_could_not_start(
                            lambda: self.run_program(case.args, case.typed, stdin, work,
                                                     case.console, case.closed, case.limits))
                        if case.output is not None:
                            self.assertEqual(console_text(out), case.output)
                        if 2 not in case.closed:
                            self.assertEqual(err, b"")
                        self.assertEqual(status, 0)
                        self.assertEqual(read_file(path), case.after)
                        # Nothing is ever created beside the image.
                        self.assertEqual(os.listdir(work),
                                         [file_name] if case.before is not None else [])

    def test_started_with_an_empty_argument_vector(self):
        # A program started with no argument at all, not even its own name (argc 0), finds its
        # environment where an argument would be. The first environment string names an image
        # here: it must not be taken for a path.
        needs_posix(self)
        if EMULATED:
            self.skipTest("the emulator makes the program's argument vector itself, never empty")
        if os.uname().machine != "x86_64":
            self.skipTest("the program's start is rewritten for x86-64 only")
        work = tempfile.mkdtemp(dir=self.top)
        image = os.path.join(work, "IMAGE=image.bin")
        write_file(image, make_image())
        # The first environment string goes; the second then follows the empty vector.
        process = start_with_no_arguments(PROGRAM, cwd=work,
                                          env={"GONE": "", "IMAGE": "image.bin"},
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
        out, err = process.communicate(b"05\n2\n\n", timeout=RUN_LIMIT)
        self.assertEqual(out, BANNER + USAGE + END)
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(read_file(image), make_image())

    def test_an_image_larger_than_4_GiB(self):
        # Sizes past 32 bits on every build: a 32-bit program without 64-bit file calls cannot
        # size such a file, or even open it, and would write nothing.
        work = tempfile.mkdtemp(dir=self.top)
        path = os.path.join(work, "image.bin")
        head = make_image()
        size = (4 << 30) + len(head)
        write_file(path, head)
        os.truncate(path, size)  # the rest is a hole, which takes no space
        status, out, err = once_more_if_wine_could_not_start(
            lambda: self.run_program(["image.bin"], b"05\n2\n\n", "pipe", work))
        self.assertEqual(console_text(out), BANNER + ZONE_PROMPT + ACT_PROMPT + END)
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)
        self.assertEqual(os.path.getsize(path), size)
        with open(path, "rb") as f:  # only its head: the rest is 4 GiB of zero bytes
            self.assertEqual(f.read(len(head)), patched(head, 0x05, 0x02))


class TimedDialogue(ProgramTest):
    """Answers sent one line at a time, watching what the program does in between."""

    def setUp(self):
        super().setUp()
        self.image = os.path.join(self.top, "image.bin")
        self.before = make_image()
        write_file(self.image, self.before)

    @contextlib.contextmanager
    def piped(self, path=None, run_as=()):
        """The program started on the image, or on `path`, with pipes for its console, through
        the command `run_as` if one is given (as another user, from a copy that user may reach);
        ended when done."""
        program = self.reachable_program() if run_as else PROGRAM
        process = subprocess.Popen([*run_as, *program, path or self.image],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            yield process
        finally:
            process.kill()
            process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                stream.close()

    @staticmethod
    def type_text(process, text):
        process.stdin.write(text)
        process.stdin.flush()

    def assert_still_waiting(self, process, settle=0.3):
        time.sleep(settle)
        self.assertIsNone(process.poll(), "the program ended without a fresh Enter")

    @retried_when_wine_could_not_start
    def test_pipe_waits_for_each_line_and_a_fresh_enter(self):
        # Each prompt finds the same descriptors open: the image's and those the program had
        # before it (its console; an emulator's own): every other one it opened to sync or read
        # back a byte is closed by then. At the end prompt the image's is closed too.
        def open_now():
            return None if WINDOWS else descriptors(process.pid)

        with self.piped() as process:
            out = self.read_until(process.stdout.fileno(), BANNER + ZONE_PROMPT, b"")
            held = open_now()
            self.type_text(process, b"12 34\n")
            # The 34 must not answer the act prompt: it waits for a line of its own.
            out = self.read_until(process.stdout.fileno(), ACT_PROMPT, out)
            self.assert_still_waiting(process)
            self.assertEqual(read_file(self.image), patched(self.before, 0x12))
            self.assertEqual(open_now(), held)
            self.type_text(process, b"56 and the rest\n")
            out = self.read_until(process.stdout.fileno(), END, out)
            # Neither the rest of the act line nor its line end ends the run, and the file is
            # closed by now.
            self.assert_still_waiting(process)
            self.assertEqual(read_file(self.image), patched(self.before, 0x12, 0x56))
            if not WINDOWS:
                self.assertIn(self.image, held.values())
                self.assertEqual(open_now(), {fd: target for fd, target in held.items()
                                              if target != self.image})
            self.type_text(process, b"\n")
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(console_text(out + process.stdout.read()),
                             BANNER + ZONE_PROMPT + ACT_PROMPT + END)
            self.assertEqual(process.stderr.read(), b"")

    def test_pseudo_terminal_as_a_person_types(self):
        needs_posix(self)
        master, slave = pty.openpty()
        process = subprocess.Popen(PROGRAM + [self.image], stdin=slave, stdout=slave,
                                   stderr=subprocess.PIPE)
        os.close(slave)
        try:
            seen = self.read_until(master, ZONE_PROMPT, b"")
            os.write(master, b"0x1F\r")  # Enter on a terminal sends CR
            seen = self.read_until(master, ACT_PROMPT, seen)
            os.write(master, b"2\r")
            seen = self.read_until(master, b"Press enter key to exit...\r\n", seen)
            self.assert_still_waiting(process)
            os.write(master, b"ignored\r")
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            # Output as the terminal shows it, echo of the typing included.
            self.assertEqual(seen.replace(b"\r\n", b"\n"),
                             BANNER + ZONE_PROMPT + b"0x1F\n" + ACT_PROMPT + b"2\n" + END)
            self.assertEqual(process.stderr.read(), b"")
            self.assertEqual(read_file(self.image), patched(self.before, 0x1F, 0x02))
        finally:
            process.kill()
            process.wait()
            process.stderr.close()
            os.close(master)


    def start_on_terminal(self):
        """Starts the program on a new pseudo-terminal; returns (process, master fd). It is not
        the program's controlling terminal: its closing is seen by reading, not by a hang-up
        signal that would end any program. Under Wine the program gets a real Windows console
        there, which reads the terminal raw and edits lines itself; the terminal is set so
        before Wine starts, or keys sent early are cooked by it (Enter arrives as Ctrl-J) and
        Ctrl-Z becomes a stop signal for Wine itself."""
        master, slave = pty.openpty()
        if WINDOWS:
            tty.setraw(slave)
        process = subprocess.Popen(PROGRAM + [self.image], stdin=slave, stdout=slave,
                                   stderr=slave)
        os.close(slave)
        return process, master

    def stop(self, process, master):
        process.kill()
        process.wait()
        try:
            os.close(master)
        except OSError:
            pass

    def windows_command(self, *words):
        """A command run by a Windows process under the same Wine as the program."""
        return PROGRAM[:-1] + list(words)

    def windows_path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def fuse_view(self, mounts, options=()):
        """The image's folder as a FUSE file system shows it (bindfs, with `options`), mounted
        until `mounts` ends; None, with the reason, where it cannot be mounted. bindfs answers
        fstat by the name, so the program cannot tell the open file from the one its name leads
        to now."""
        view = tempfile.mkdtemp()
        mounts.callback(os.rmdir, view)
        # Others may use the view where root mounts it, for a program run as another user; a
        # user may let others in only where fuse.conf allows it, and runs the program itself.
        others = [] if os.geteuid() == 0 else ["--no-allow-other"]
        done = subprocess.run(["bindfs", *others, *options, self.top, view],
                              capture_output=True, timeout=RUN_LIMIT, check=False)
        if done.returncode != 0:
            return None, "bindfs could not mount: %s" % done.stderr.decode(errors="replace")
        mounts.callback(subprocess.run, ["fusermount", "-u", view], check=True,
                        timeout=RUN_LIMIT)
        return view, None

    @retried_when_wine_could_not_start
    def test_a_file_changed_under_a_prompt_is_not_written(self):
        """Another program changes the file while a prompt waits: the answer to that prompt
        is written nowhere. On Windows no other Windows program can rename or delete the open
        file; a Linux program under Wine can, as a file server changed from its own side can."""
        def rename_over(path):
            write_file(path + ".new", make_image(3000))
            os.replace(path + ".new", path)

        def rename_copy_over(path):
            # A copy, byte for byte: only its identity tells it from the file that was opened.
            write_file(path + ".copy", read_file(path))
            os.replace(path + ".copy", path)

        def overwrite_header(path):
            with open(path, "r+b") as f:
                f.seek(SIGNATURE_AT)
                f.write(SIGNATURE.lower())

        def copy_pristine_over(path):
            # As cp does: the same file emptied and written again, so its header, size and
            # identity are all as they were; only the zone ID written meanwhile is gone.
            write_file(path, self.before)

        def zero_zone_in_place(path):
            # As dd conv=notrunc does.
            with open(path, "r+b") as f:
                f.seek(ZONE_AT)
                f.write(b"\0")

        def windows_attempt(*words):
            def attempt(path):
                subprocess.run(self.windows_command("cmd", "/c", *[
                    self.windows_path(path) if word == "{}" else word for word in words]),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_LIMIT,
                               check=False)
            return attempt

        # name, change(path), whether it may be made at all, and how: at which prompts (both
        # unless named), and whether the program is started through a FUSE view of the image's
        # folder ("fuse": bindfs' options), where the identity checks see nothing and the answer
        # reaches the old file before it is read back through the name. The caching view
        # answers from its cache (names and attributes for a minute, the file's pages until
        # dropped), so only a read-back that drops the pages sees the file the name leads to.
        caching = ("-o", "kernel_cache,entry_timeout=60,attr_timeout=60")
        changes = [
            ("truncated to zero", lambda path: os.truncate(path, 0), True, {}),
            ("cut to 300 bytes, the header still in it", lambda path: os.truncate(path, 300),
             True, {}),
            ("overwritten with other header bytes", overwrite_header, True, {}),
            # Rewritten in place after the zone ID was written: nothing but that byte tells.
            ("rewritten in place with its copy from before", copy_pristine_over, True,
             {"at": ("act",)}),
            ("the zone ID overwritten in place", zero_zone_in_place, True, {"at": ("act",)})]
        if WINDOWS:
            changes += [("renamed by a Windows program", windows_attempt("ren", "{}", "x.bin"),
                         False, {}),
                        ("deleted by a Windows program", windows_attempt("del", "{}"), False, {}),
                        ("a copy renamed over it by a Linux program", rename_copy_over, True, {})]
        else:
            changes += [("replaced by a rename", rename_over, True, {}),
                        ("deleted", os.remove, True, {}),
                        ("a copy renamed over it, under a FUSE mount", rename_copy_over, True,
                         {"fuse": ()}),
                        ("a copy renamed over it, under a caching FUSE mount", rename_copy_over,
                         True, {"fuse": caching})]
        kept = self.image + ".kept"
        for name, change, allowed, how in changes:
            for waiting in how.get("at", ("zone", "act")):
                with self.subTest(name, waiting=waiting), contextlib.ExitStack() as mounts:
                    started_on = self.image
                    if "fuse" in how:
                        # A mount of its own for each run: nothing cached from the run before.
                        view, cannot_mount = self.fuse_view(mounts, how["fuse"])
                        if cannot_mount:
                            self.skipTest(cannot_mount)
                        started_on = os.path.join(view, os.path.basename(self.image))
                    for path in (self.image, kept):
                        if os.path.exists(path):
                            os.remove(path)
                    if not allowed:  # control: made on a file nobody holds, it works
                        control = os.path.join(tempfile.mkdtemp(dir=self.top), "c.bin")
                        write_file(control, self.before)
                        change(control)
                        self.assertFalse(os.path.exists(control), "the attempt did nothing")
                    write_file(self.image, self.before)
                    os.link(self.image, kept)  # the old file, whatever becomes of its name
                    with self.piped(started_on) as process:
                        fd = process.stdout.fileno()
                        out = self.read_until(fd, BANNER + ZONE_PROMPT, b"")
                        if waiting == "act":
                            self.type_text(process, b"05\n")
                            out = self.read_until(fd, ACT_PROMPT, out)
                        zone = 0x05 if waiting == "act" else None
                        self.assertEqual(read_file(kept), patched(self.before, zone))
                        change(self.image)
                        old, new = read_file(kept), read_file(self.image)
                        # Answers for every prompt that may still come, and the final Enter.
                        self.type_text(process, b"07\n08\n\n")
                        out = self.read_until(fd, END, out)
                        self.assertEqual(process.wait(RUN_LIMIT), 0)
                        self.assertEqual(process.stderr.read(), b"")
                    asked = ZONE_PROMPT + (ACT_PROMPT if waiting == "act" else b"")
                    if allowed:
                        self.assertEqual(console_text(out), BANNER + asked + CANNOT_WRITE + END)
                        # The file the name leads to now is as the other program left it.
                        self.assertEqual(read_file(self.image), new)
                        if "fuse" not in how:  # and the old file got nothing either
                            self.assertEqual(read_file(kept), old)
                    else:
                        # The attempt failed, and the file is patched as if nobody had tried.
                        self.assertEqual(console_text(out), BANNER + ZONE_PROMPT + ACT_PROMPT + END)
                        self.assertEqual(read_file(self.image),
                                         patched(self.before, 0x05, 0x07) if zone
                                         else patched(self.before, 0x07, 0x08))

    def test_read_permission_taken_away_under_a_prompt(self):
        """The program runs as the file's owner, not as root, and the owner takes away read
        permission (chmod 200) while a prompt waits. The program may still write through the
        file it holds, but not open the name for reading: on a local file system it checks the
        bytes through the file it holds, which the name still leads to, and a run with both
        bytes in the file ends without an error; taken away at the zone prompt, that check must
        leave the held file open for the act ID. Through FUSE, which cannot vouch for which file
        a name leads to, the refused read-back stays a failed write. Run as root, the test runs
        the program as nobody; run as any other user, as that user."""
        needs_posix(self)
        owner, run_as = (os.getuid(), os.getgid()), []
        if os.geteuid() == 0:
            owner = (65534, 65534)
            run_as = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        both = BANNER + ZONE_PROMPT + ACT_PROMPT + END
        cases = [  # name, FUSE view's options (None: none), the prompt, output
            ("local, at the zone prompt", None, "zone", both),
            ("local, at the act prompt", None, "act", both),
            ("FUSE, at the act prompt", (), "act",
             BANNER + ZONE_PROMPT + ACT_PROMPT + CANNOT_WRITE + END),
        ]
        for name, fuse, waiting, output in cases:
            with self.subTest(name), contextlib.ExitStack() as mounts:
                write_file(self.image, self.before)
                os.chown(self.image, *owner)
                os.chmod(self.image, 0o600)
                started_on = self.image
                if fuse is not None:
                    view, cannot_mount = self.fuse_view(mounts, fuse)
                    if cannot_mount:
                        self.skipTest(cannot_mount)
                    started_on = os.path.join(view, os.path.basename(self.image))
                with self.piped(started_on, run_as) as process:
                    fd = process.stdout.fileno()
                    out = self.read_until(fd, BANNER + ZONE_PROMPT, b"")
                    if waiting == "act":
                        self.type_text(process, b"05\n")
                        out = self.read_until(fd, ACT_PROMPT, out)
                    os.chmod(self.image, 0o200)
                    self.type_text(process, b"05\n02\n\n" if waiting == "zone" else b"02\n\n")
                    out = self.read_until(fd, END, out)
                    self.assertEqual(process.wait(RUN_LIMIT), 0)
                    self.assertEqual(process.stderr.read(), b"")
                self.assertEqual(out, output)
                os.chmod(self.image, 0o600)  # readable again, for a test that is not root
                self.assertEqual(read_file(self.image), patched(self.before, 0x05, 0x02))

    @retried_when_wine_could_not_start
    def test_console_end_of_input_keeps_the_messages_on_screen(self):
        # Ctrl-D on a terminal, Ctrl-Z then Enter in a Windows console.
        end_of_input = b"\x1a\r" if WINDOWS else b"\x04"
        process, master = self.start_on_terminal()
        try:
            seen = self.read_until(master, BANNER + ZONE_PROMPT, b"", screen=True)
            os.write(master, end_of_input)
            seen = self.read_until(master, NO_HEX + END, seen, screen=True)
            self.assert_still_waiting(process, 2 if WINDOWS else 0.3)
            if not WINDOWS:  # on a terminal, a person's further ends of input do not end it
                os.write(master, end_of_input * 5)
                self.assert_still_waiting(process)
            os.write(master, b"\r")
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(read_file(self.image), self.before)
        finally:
            self.stop(process, master)

    def test_a_terminal_that_only_ends_input_cannot_hold_the_run(self):
        # A console that answers nothing but end of input, however often it is asked: the
        # wait gives up after a bounded number of them, far more than a person presses.
        needs_posix(self)
        process, master = self.start_on_terminal()
        try:
            self.read_until(master, BANNER + ZONE_PROMPT, b"", screen=True)
            os.write(master, b"\x04" * 1000)
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(read_file(self.image), self.before)
        finally:
            self.stop(process, master)

    @retried_when_wine_could_not_start
    def test_terminal_closing_at_the_final_wait_ends_the_run(self):
        process, master = self.start_on_terminal()
        try:
            seen = self.read_until(master, ZONE_PROMPT, b"", screen=True)
            os.write(master, b"05\r")
            seen = self.read_until(master, ACT_PROMPT, seen, screen=True)
            os.write(master, b"2\r")
            self.read_until(master, END, seen, screen=True)
            self.assert_still_waiting(process)
            os.close(master)
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(read_file(self.image), patched(self.before, 0x05, 0x02))
        finally:
            self.stop(process, master)


@as_root
class PowerCut(ProgramTest):
    """What a power cut right after the end prompt leaves. The ROM lies on ext4, in an image
    file mounted through a loop device; the run goes to its end prompt; then the image file is
    copied, which is what the device holds (what the file system has not sent it yet is not in
    the copy), and the copy is mounted as the next start would mount it, its journal replayed.
    ext4 commits its journal only every 600 s here, so only the syncs the program asked for can
    have kept both the bytes and the name that leads to them. The ROM is put in place just
    before the run as editors save a file (written aside, synced, renamed over), or lies in the
    lower layer of an overlayfs, whose first write copies it up into a new file of the upper
    layer."""

    def setUp(self):
        needs_posix(self)
        super().setUp()
        self.disk = self.new_ext4(64 * MiB)
        self.ext4 = self.mount(["-o", "loop,commit=600", self.disk])
        self.before = make_image()

    def write_synced(self, path, data):
        with open(path, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())

    def run_to_the_end_prompt_and_cut(self, path):
        """Runs a typical dialogue on `path`; at the end prompt, takes the disk as a power cut
        would leave it, and returns the files of that disk, mounted, once the program is gone."""
        cut = os.path.join(self.top, "cut.img")
        process = subprocess.Popen(PROGRAM + [path], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            process.stdin.write(b"05\n2\n")
            process.stdin.flush()
            self.read_until(process.stdout.fileno(), END, b"")
            shutil.copyfile(self.disk, cut)
            process.stdin.write(b"\n")
            process.stdin.close()
            self.assertEqual(process.wait(RUN_LIMIT), 0)
        finally:
            process.kill()
            process.wait()
            process.stdout.close()
            process.stderr.close()
        return self.mount(["-o", "loop", cut])

    def test_saved_as_editors_save(self):
        aside = os.path.join(self.ext4, "rom.tmp")
        self.write_synced(aside, self.before)
        os.replace(aside, os.path.join(self.ext4, "rom.bin"))
        after = self.run_to_the_end_prompt_and_cut(os.path.join(self.ext4, "rom.bin"))
        self.assertEqual(read_file(os.path.join(after, "rom.bin")),
                         patched(self.before, 0x05, 0x02))

    def test_copied_up_by_overlayfs(self):
        layers = {name: os.path.join(self.ext4, name) for name in ("lower", "upper", "work")}
        for folder in layers.values():
            os.mkdir(folder)
        self.write_synced(os.path.join(layers["lower"], "rom.bin"), self.before)
        os.sync()  # the layers as they are before the run are on the disk
        merged = self.mount(["-t", "overlay", "overlay", "-o",
                             "lowerdir={lower},upperdir={upper},workdir={work}".format(**layers)])
        after = self.run_to_the_end_prompt_and_cut(os.path.join(merged, "rom.bin"))
        self.assertEqual(read_file(os.path.join(after, "upper", "rom.bin")),
                         patched(self.before, 0x05, 0x02))


@as_root
class AnotherFileSystem(ProgramTest):
    """A file system mounted over the image's folder while a prompt waits."""

    def test_the_same_inode_number_on_another_device_is_not_written(self):
        # The image and a copy are each the first file made on a fresh ext4 file system, so
        # both have the same inode number; the copy already holds the zone ID about to be typed,
        # so that reading it back shows nothing amiss. Only the device tells the two apart.
        needs_posix(self)
        folder = self.mount(["-o", "loop", self.new_ext4(8 * MiB)])
        original = self.mount(["--bind", folder])  # the image's file system, whatever covers it
        image = os.path.join(folder, "image.bin")
        before = make_image()
        write_file(image, before)
        process = subprocess.Popen(PROGRAM + [image], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out = self.read_until(process.stdout.fileno(), BANNER + ZONE_PROMPT, b"")
            self.mount(["-o", "loop", self.new_ext4(8 * MiB)], folder)
            write_file(image, patched(before, 0x05))
            held = os.stat(os.path.join(original, "image.bin"))
            self.assertEqual(os.stat(image).st_ino, held.st_ino)
            self.assertNotEqual(os.stat(image).st_dev, held.st_dev)
            rest, err = process.communicate(b"05\n2\n\n", timeout=RUN_LIMIT)
            out += rest
        finally:
            process.kill()
            process.wait()
            process.stdout.close()
            process.stderr.close()
        self.assertEqual(out, BANNER + ZONE_PROMPT + CANNOT_WRITE + END)
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(read_file(image), patched(before, 0x05))
        self.assertEqual(read_file(os.path.join(original, "image.bin")), before)


def descriptors(pid):
    """The descriptors a process has open: each number, with what it leads to."""
    folder = "/proc/%d/fd" % pid
    return {int(fd): os.readlink(os.path.join(folder, fd)) for fd in os.listdir(folder)}


def on_screen(text):
    """Text as a console shows it, without escape sequences, spaces and line ends."""
    text = re.sub(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[@-_]", b"", text)
    return re.sub(rb"[ \r\n]", b"", text)


def tree(top):
    """Every entry below top: relative path to its bytes, or to where a link points."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[os.path.relpath(path, top)] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                found[os.path.relpath(path, top)] = read_file(path)
            else:
                found[os.path.relpath(path, top)] = "folder"
    return found


class FileAccess(ProgramTest):
    """The program touches the one file it was given, however that file is named."""

    def setUp(self):
        super().setUp()
        self.before = make_image()

    def test_the_named_file_and_nothing_else_is_patched(self):
        needs_posix(self)
        # argument (from inside the folder "work"), the file it must reach, what else is there
        cases = [
            ("symbolic link", "link.bin", "image.bin", {"link.bin": ("link", "image.bin")}),
            ("relative path through ..", "sub/../image.bin", "image.bin", {"sub": "folder"}),
            ("spaces and non-ASCII", "dir with spaces/ソニック é.bin", "dir with spaces/ソニック é.bin",
             {"dir with spaces": "folder"}),
        ]
        for name, argument, target, extra in cases:
            with self.subTest(name):
                work = tempfile.mkdtemp(dir=self.top)
                # A second recognised image beside the target must stay as it is.
                layout = {"decoy.bin": self.before, target: self.before}
                for entry, content in extra.items():
                    path = os.path.join(work, entry)
                    if content == "folder":
                        os.mkdir(path)
                    else:
                        os.symlink(content[1], path)
                for entry, content in layout.items():
                    write_file(os.path.join(work, entry), content)
                expected = tree(work)
                expected[target] = patched(self.before, 0x05, 0x02)
                done = subprocess.run(PROGRAM + [argument], input=b"05\n2\n\n", cwd=work,
                                      capture_output=True, timeout=RUN_LIMIT)
                self.assertEqual(done.stdout, BANNER + ZONE_PROMPT + ACT_PROMPT + END)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(tree(work), expected)

    @as_root
    @retried_when_wine_could_not_start
    def test_an_image_in_the_root_folder(self):
        # The folder synced with each byte is then the root itself.
        needs_root(self, "makes a file in the root folder")
        made, image = tempfile.mkstemp(dir="/", prefix="rurarove-test-", suffix=".bin")
        os.close(made)
        self.addCleanup(os.remove, image)
        write_file(image, self.before)
        done = subprocess.run(PROGRAM + [image], input=b"05\n2\n\n", capture_output=True,
                              timeout=RUN_LIMIT)
        if WINDOWS and wine_could_not_start(done.returncode, done.stdout, done.stderr):
            raise WineCouldNotStart(done.stdout)
        self.assertEqual(console_text(done.stdout), BANNER + ZONE_PROMPT + ACT_PROMPT + END)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(read_file(image), patched(self.before, 0x05, 0x02))

    def trace(self, calls, *strace_options, typed=b"05\n2\n\n", on=None):
        """Runs a dialogue (typical answers unless `typed`) on a fresh image under strace,
        tracing `calls`, only those on the image or its folder where `on` names one ("image",
        "folder"; strace -P: counts of calls then count those alone); returns the image's path,
        the program's result and the traced calls, one string each."""
        needs_posix(self)
        if SANITIZED and on is None:
            self.skipTest("the sanitizer runtime opens files of its own")
        if EMULATED:
            self.skipTest("the trace would be the emulator's, with files of its own")
        image = os.path.join(self.top, "image.bin")
        if os.path.lexists(image):  # whatever a case before left at the name, a pipe even
            os.remove(image)
        write_file(image, self.before)
        log = os.path.join(self.top, "trace.txt")
        only = {None: [], "image": ["-P", image], "folder": ["-P", self.top]}[on]
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=" + calls, "-o", log] + only
                              + list(strace_options) + PROGRAM + [image], input=typed,
                              capture_output=True, timeout=RUN_LIMIT, env=TRACED_ENVIRONMENT)
        with open(log, encoding="utf-8", errors="replace") as f:
            traced = [line.split(None, 1)[1].strip() for line in f if line.strip()]
        return image, done, traced

    def test_one_path_opened_for_update_and_nothing_else_changed(self):
        # Every file call the program makes: the image's path opened for update, once, never
        # created or truncated; its folder opened read-only, to sync it; the path opened again
        # for reading only, to read the bytes back; and look-ups of nothing but the path and the
        # folders on its way. No call creates, removes, renames or changes any other file.
        image, done, calls = self.trace("%file")
        self.assertEqual(done.returncode, 0, done.stderr)
        # The start-up code's own look-ups are all it may do besides: the dynamic loader's for
        # the C library, or a static program's look at its own executable.
        loader = re.compile(r'^(access\("/etc/ld\.so\.preload"'
                            r'|readlink\("/proc/self/exe", '
                            r'|openat\(AT_FDCWD, "(/etc/ld\.so\.cache'
                            r'|/(usr/)?lib(64|/x86_64-linux-gnu)?/[^"]+\.so[.0-9]*)", O_RDONLY\|O_CLOEXEC\)'
                            r'|newfstatat\(\d+, "", )')
        program = [c for c in calls if not c.startswith("execve(") and not loader.match(c)]
        self.assertTrue(calls[0].startswith('execve("%s"' % PROGRAM[0]), calls[:1])
        folder = os.path.dirname(image)
        on_the_way = {image} | {folder[:i] or "/" for i, c in enumerate(folder + "/") if c == "/"}
        opened = []
        for call in program:
            named = re.match(r'^(\w+)\((?:AT_FDCWD, )?"([^"]*)"(?:, ([A-Z_|]+))?', call)
            self.assertTrue(named, call)
            function, path, flags = named.groups()
            self.assertIn(path, on_the_way, call)
            self.assertIn(function, ("openat", "newfstatat", "readlink"), call)
            if function == "openat":
                opened.append((path, flags))
        self.assertEqual(opened[0], (image, "O_RDWR"))
        self.assertEqual(set(opened[1:]), {(folder, "O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY"),
                                           (image, "O_RDONLY|O_NONBLOCK")})
        self.assertEqual(read_file(image), patched(self.before, 0x05, 0x02))

    @retried_when_wine_could_not_start
    def test_each_byte_is_on_the_disk_before_the_next_prompt(self):
        # From the image's open on: what reaches the console, the image and the disk, in order,
        # and each later open of the image's name: after each byte's sync the sync of its folder
        # (which holds the name), then the read-back, for reading only, before the next prompt
        # (and on Windows, before each write, an open for no access at all, to see which file
        # the name leads to).
        steps = []
        if WINDOWS:
            image, done, calls = self.windows_trace()
            opened = [i for i, c in enumerate(calls)
                      if c.startswith("Call KERNEL32.CreateFileW(") and "image.bin" in c]
            calls = calls[opened[0]:]
            handle = next(c for c in calls if c.startswith("Ret  KERNEL32.CreateFileW()"))
            handle = re.search(r"retval=([0-9a-f]+)", handle).group(1)
            for call in calls[1:]:
                access = re.match(r'Call KERNEL32\.CreateFileW\([0-9a-f]+ L"[^"]*image\.bin",'
                                  r'([0-9a-f]+),', call)
                if access and int(access.group(1), 16) == 0x80000000:  # GENERIC_READ
                    steps.append("read back")
                elif access and int(access.group(1), 16) != 0:
                    steps.append("open for %s" % access.group(1))
                elif call.startswith("Call KERNEL32.WriteFile(%s," % handle):
                    steps.append("byte")
                elif call.startswith("Call KERNEL32.WriteFile("):
                    if steps[-1:] != ["console"]:  # the console gets a prompt a byte a call
                        steps.append("console")
                elif call.startswith("Call KERNEL32.FlushFileBuffers(%s)" % handle):
                    steps.append("sync")
                elif call.startswith("Call KERNEL32.CloseHandle(%s)" % handle):
                    steps.append("close")
        else:
            image, done, calls = self.trace("openat,write,fdatasync,fsync,close")
            opened = [c for c in calls if c.startswith('openat(AT_FDCWD, "%s"' % image)]
            fd = opened[0].rsplit("= ", 1)[1]
            folder_open = 'openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = ' % (
                os.path.dirname(image))
            folders = set()
            for call in calls[calls.index(opened[0]) + 1:]:
                if call.startswith('openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK)' % image):
                    steps.append("read back")
                elif call.startswith('openat(AT_FDCWD, "%s"' % image):
                    steps.append("open: " + call)
                elif call.startswith(folder_open):
                    folders.add(call[len(folder_open):])
                elif call.startswith("write(1, "):
                    steps.append("console")
                elif call.startswith("write(%s, " % fd):
                    steps.append("byte")
                elif re.match(r"f(data)?sync\(%s\) += 0$" % fd, call):
                    steps.append("sync")
                elif re.match(r"fsync\((\d+)\) += 0$", call) and call[6:].split(")")[0] in folders:
                    steps.append("folder sync")
                elif call.startswith("close(%s)" % fd):
                    steps.append("close")
        self.assertEqual(done.returncode, 0)
        # Windows offers no sync of a folder: the file's flush is all there is.
        byte = ["byte", "sync"] + ([] if WINDOWS else ["folder sync"]) + ["read back"]
        self.assertEqual(steps, ["console"] + byte + ["console"] + byte + ["close", "console"],
                         calls)
        self.assertEqual(read_file(image), patched(self.before, 0x05, 0x02))

    def windows_trace(self):
        """Runs a typical dialogue on a fresh image with Wine tracing every call between the
        program and the system's DLLs; returns the image's path, the result and the calls."""
        image = os.path.join(self.top, "image.bin")
        write_file(image, self.before)
        done = subprocess.run(PROGRAM + [image], input=b"05\n2\n\n", capture_output=True,
                              timeout=RUN_LIMIT * 3, env=dict(os.environ, WINEDEBUG="-all,+relay"))
        if wine_could_not_start(done.returncode, done.stdout, b""):
            raise WineCouldNotStart(done.stdout)
        calls = [line.split(":", 1)[1] for line in done.stderr.decode(errors="replace").splitlines()
                 if re.match(r"^[0-9a-f]+:(Call|Ret) ", line)]
        return image, done, calls

    def first_read_back_read(self):
        """Which of a typical run's reads of the image is the read-back's first, counted from 1
        as strace counts calls."""
        image, _, calls = self.trace("openat,read", on="image")
        reopened = calls.index(next(c for c in calls if c.startswith(
            'openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK)' % image)))
        first = next(i for i, c in enumerate(calls) if i > reopened and c.startswith("read("))
        return 1 + sum(1 for c in calls[:first] if c.startswith("read("))

    def test_injected_faults_are_told_only_when_something_may_be_lost(self):
        # Faults injected into the program's calls. Told, as "could not write" and nothing more,
        # never a wait, when a byte, or the name that leads to it, may not be on the disk or was
        # not read back; the byte stays where it went. Not told when nothing of the run's is
        # lost: a failed close once every byte written was synced; a call interrupted (by a
        # signal, or a file server that answers so) and made again; a folder that cannot be
        # opened or synced for want of permission or of such a sync; a read-back refused for
        # want of permission, on a local file that the name still leads to.
        both = (BANNER + ZONE_PROMPT + ACT_PROMPT + END, (0x05, 0x02))
        zone_lost = (BANNER + ZONE_PROMPT + CANNOT_WRITE + END, (0x05,))
        read_back = self.first_read_back_read()
        typed = b"05\n2\n\n"
        cases = [  # name, calls on the image or its folder (None: on any), strace's fault,
            # typed, (output, bytes written)
            ("every close fails", None, "inject=close:error=EIO", typed, both),
            ("every close fails, the act not hex", None, "inject=close:error=EIO", b"05\nzz\n\n",
             (BANNER + ZONE_PROMPT + ACT_PROMPT + NO_HEX + END, (0x05,))),
            ("the first sync interrupted", "image", "inject=fdatasync:error=EINTR:when=1", typed,
             both),
            ("every read interrupted once", "image", "inject=read:error=EINTR:when=1+2", typed,
             both),
            ("the read-back's open interrupted once", "image", "inject=openat:error=EINTR:when=2",
             typed, both),
            ("the folder may not be opened", "folder", "inject=openat:error=EACCES", typed, both),
            ("the folder has no sync (proc, sysfs)", "folder", "inject=fsync:error=EINVAL", typed,
             both),
            ("the folder is read-only", "folder", "inject=fsync:error=EROFS", typed, both),
            ("every read-back's open not permitted (EPERM)", "image",
             "inject=openat:error=EPERM:when=2+", typed, both),
            ("the disk refuses the sync", "image", "inject=fdatasync:error=EIO", typed, zone_lost),
            ("every sync interrupted", "image", "inject=fdatasync:error=EINTR", typed, zone_lost),
            ("the disk refuses the folder's sync", "folder", "inject=fsync:error=EIO", typed,
             zone_lost),
            ("every read-back's open interrupted", "image", "inject=openat:error=EINTR:when=2+",
             typed, zone_lost),
            ("no descriptor left for the read-back", "image", "inject=openat:error=EMFILE:when=2+",
             typed, zone_lost),
            # Only an interruption is worth another try: after an I/O error, a second read
            # could succeed over a loss.
            ("the read-back's read fails", "image", "inject=read:error=EIO:when=%d" % read_back,
             typed, zone_lost),
        ]
        # Each call that is made again when interrupted passes when interrupted as often in a
        # row as the program makes it again (a bound that keeps a server that always answers
        # so from holding the run), and has failed when interrupted once more.
        retries = 3
        retried = [  # the call, on the image or its folder, the first interrupted, once more
            ("the image's read", "image", "read", 1, (BANNER + WRONG_IMAGE + END, ())),
            ("the read-back's read", "image", "read", read_back, zone_lost),
            ("the sync", "image", "fdatasync", 1, zone_lost),
            ("the read-back's open", "image", "openat", 2, zone_lost),
            ("the folder's open", "folder", "openat", 1, zone_lost),
            ("the folder's sync", "folder", "fsync", 1, zone_lost),
        ]
        for name, on, call, first, failed in retried:
            for times, outcome in ((retries, both), (retries + 1, failed)):
                cases.append(("%s interrupted %d times in a row" % (name, times), on,
                              "inject=%s:error=EINTR:when=%d..%d+1" % (call, first,
                                                                       first + times - 1),
                              typed, outcome))
        for name, on, fault, answers, (output, written) in cases:
            with self.subTest(name):
                call = fault.split("=")[1].split(":")[0]
                image, done, _ = self.trace(call, "-e", fault, typed=answers, on=on)
                self.assertEqual(done.stdout, output)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(read_file(image), patched(self.before, *written))

    def paused(self, call, first, change, user=None):
        """Runs a dialogue on a fresh image, the zone ID 05 typed, stopped just after the
        program's first call `call` on the image whose trace matches `first` (a pattern, IMAGE
        for the image's path) while `change(image)` is made: at an exact point between two
        calls, however long the change takes. Which of the calls that is, is counted in a trace
        of the same run. With `user`, the program runs as that user, who owns the image. Returns
        the image's path, the exit status, the output, standard error and the descriptors the
        program has open at its end prompt."""
        image, _, calls = self.trace(call, on="image")
        first = re.compile(first.replace("IMAGE", re.escape(image)))
        when = next(i for i, traced in enumerate(calls, 1) if first.match(traced))
        write_file(image, self.before)
        program, as_user = PROGRAM, []
        if user is not None:
            needs_root(self, "runs the program as another user")
            program, as_user = self.reachable_program(), ["-u", user.pw_name]
            os.chown(image, user.pw_uid, user.pw_gid)
        log = tempfile.mktemp(dir=self.top)  # strace makes it; nothing of a run before in it
        tracer = subprocess.Popen(
            ["strace", "-f", "-o", log, *as_user, "-P", image, "-e", "trace=" + call,
             "-e", "inject=%s:signal=SIGSTOP:when=%d" % (call, when)] + program + [image],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=TRACED_ENVIRONMENT)

        # strace tells the stop itself; the state in /proc would not tell it from the stops
        # strace makes at every call.
        def stopped():
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    return re.search(r"^(\d+) +--- stopped by SIGSTOP ---$", f.read(), re.M)
            except FileNotFoundError:  # not yet made
                return None

        try:
            tracer.stdin.write(b"05\n")
            tracer.stdin.flush()
            deadline = time.monotonic() + RUN_LIMIT
            while not stopped():
                if tracer.poll() is not None:
                    self.fail("strace ended before the program stopped: %r"
                              % tracer.stderr.read())
                self.assertLess(time.monotonic(), deadline, "the program never stopped")
                time.sleep(0.01)
            pid = int(stopped().group(1))
            change(image)
            os.kill(pid, signal.SIGCONT)
            out = self.read_until(tracer.stdout.fileno(), END, b"")
            at_end = descriptors(pid)
            tracer.stdin.write(b"\n")
            tracer.stdin.close()
            self.assertEqual(tracer.wait(RUN_LIMIT), 0)
            out += tracer.stdout.read()
            err = tracer.stderr.read()
        finally:
            # Ending strace would leave the program running on its own, waiting in a hang.
            program = stopped()
            if program and tracer.poll() is None:
                os.kill(int(program.group(1)), signal.SIGKILL)
            tracer.kill()
            tracer.wait()
            for stream in (tracer.stdin, tracer.stdout, tracer.stderr):
                stream.close()
        return image, tracer.returncode, out, err, at_end

    def assert_caught(self, cases, user=None):
        """Each of `cases` (name, stopped after the call, the first that matches, change, file
        after) made as a byte goes in, with the program run as `user` (None: as the test's):
        caught afterwards, and whatever was found at the name, nothing opened to look at it
        stays open."""
        for name, call, first, change, after in cases:
            with self.subTest(name):
                image, status, out, err, at_end = self.paused(call, first, change, user)
                self.assertEqual(out, BANNER + ZONE_PROMPT + CANNOT_WRITE + END)
                self.assertEqual(err, b"")
                self.assertEqual(status, 0)
                self.assertEqual(sorted(at_end), [0, 1, 2])
                if after is not None:
                    self.assertEqual(read_file(image), after)

    def test_what_changes_as_a_byte_goes_in_is_caught(self):
        # Changes made at the one moment no check before the write can see.
        def cut(image):
            os.truncate(image, 1000)

        def fifo_renamed_over(image):
            os.mkfifo(image + ".fifo")
            os.replace(image + ".fifo", image)

        self.assert_caught([
            # Cut after the checks, so the byte lengthens the file again with zero bytes that
            # nobody typed: only the size, checked once more, shows the cut.
            ("cut shorter just before the zone ID goes in", "newfstatat",
             r'^newfstatat\(AT_FDCWD, "IMAGE"', cut,
             self.before[:1000] + bytes(ZONE_AT - 1000) + b"\x05"),
            # The read-back's open must not wait for a writer, and a pipe is no file.
            ("a pipe renamed over it after the zone ID's sync", "fdatasync", r"^fdatasync\(",
             fifo_renamed_over, None),
        ])

    @as_root
    def test_a_copy_the_program_may_not_read_renamed_over_it_is_caught(self):
        # The name cannot be read, so the held file is read instead, but only while the name
        # leads to it.
        def unreadable_copy_renamed_over(image):
            # Every byte written so far is in it: only which file the name leads to tells it
            # from the image. It is root's, so the program's user may not read it.
            write_file(image + ".copy", read_file(image))
            os.chmod(image + ".copy", 0o600)
            os.replace(image + ".copy", image)

        self.assert_caught([
            ("a copy the program's user may not read renamed over it after the zone ID's sync",
             "fdatasync", r"^fdatasync\(",
             unreadable_copy_renamed_over, patched(self.before, 0x05)),
        ], user=pwd.getpwuid(65534))


if __name__ == "__main__":
    PROGRAM = sys.argv[1:]
    AS_ROOT = PROGRAM[:1] == ["--as-root"]
    PROGRAM = PROGRAM[1:] if AS_ROOT else PROGRAM
    WINDOWS = PROGRAM[:1] == ["--windows"]
    SANITIZED = PROGRAM[:1] == ["--sanitized"]
    EMULATED = PROGRAM[:1] == ["--emulated"]
    PROGRAM = PROGRAM[1:] if WINDOWS or SANITIZED or EMULATED else PROGRAM
    CASES = []
    if "--" in PROGRAM:
        PROGRAM, CASES = PROGRAM[:PROGRAM.index("--")], PROGRAM[PROGRAM.index("--") + 1:]
    if not PROGRAM:
        sys.exit(__doc__)
    if WINDOWS:
        # Wine starts a program in about a second, and its console a few more.
        RUN_LIMIT = 60
        ADDRESS_LIMIT, NO_LIMIT_BECAUSE = None, "Wine reserves far more address space than that"
    elif SANITIZED:
        ADDRESS_LIMIT, NO_LIMIT_BECAUSE = None, "the sanitizer runtime reserves terabytes of it"
        TRACED_ENVIRONMENT = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    elif EMULATED:
        # An emulated program reads a line of hundreds of megabytes in about five seconds.
        RUN_LIMIT = 60
        emulator = os.path.basename(PROGRAM[0])
        if emulator == "qemu-aarch64":
            # Measured: qemu-aarch64 needs about 270 MiB of its own (its translation buffer and
            # mappings); the program's memory then counts against the limit as on a machine.
            ADDRESS_LIMIT = MEMORY_LIMIT + 256 * MiB
        else:
            ADDRESS_LIMIT, NO_LIMIT_BECAUSE = None, (
                "%s reserves the whole 4 GiB of a 32-bit program's address space at start, so "
                "the program's memory grows inside it unseen by a limit" % emulator)
    # Each case runs in a folder of its own, so a relative path would no longer lead anywhere.
    PROGRAM = [os.path.abspath(part) if os.sep in part and os.path.exists(part) else part
               for part in PROGRAM]
    result = unittest.main(argv=sys.argv[:1] + CASES, testLoader=PartLoader(), verbosity=2,
                           exit=False).result
    # Where this process is not root, the part for root is reported as skipped (by CTest, by
    # its exit status), saying why in one line.
    not_root = list(dict.fromkeys(reason[len(NEEDS_ROOT):] for _, reason in result.skipped
                                  if reason.startswith(NEEDS_ROOT)))
    if AS_ROOT and not_root and result.wasSuccessful():
        print("skipped, not run as root: " + NEEDS_ROOT + "; ".join(not_root))
        sys.exit(77)
    sys.exit(not result.wasSuccessful())
