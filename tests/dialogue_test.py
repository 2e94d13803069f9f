#!/usr/bin/env python3
"""End-to-end tests: the built program run as its users and their scripts run it, through
pipes, from a file and on a pseudo-terminal, with standard streams closed, under resource
limits and with a console output that fails, checking the exact console bytes, the exact file
bytes after the run, an empty standard error and exit status 0.

Usage: dialogue_test.py [--windows | --sanitized] COMMAND... (the command that starts the program)
--windows: the program is a Windows build run under an emulator. Its line ends must be CR LF
and are compared as LF; the cases that need POSIX facilities are skipped.
--sanitized: the program carries a sanitizer runtime, which opens files of its own and reserves
far more address space than a memory limit allows, so neither the system-call trace nor the
address-space limit is checked.
"""
import os
import pty
import re
import resource
import select
import subprocess
import sys
import tempfile
import tty
import threading
import time
import unittest

PROGRAM = []  # set from the command line
WINDOWS = False
SANITIZED = False

SIGNATURE = bytes.fromhex(
    "4D 53 20 53 4F 4E 49 43 A5 54 48 45 A5 48 45 44 47 45 48 4F 47"
    "2E 32 20 56 65 72 30 2E 30 30 20 31 39 39 31 2F 31 32 2F 30 35")
SIGNATURE_AT, ZONE_AT, ACT_AT = 192, 1355, 1360

BANNER = b"Rurarove - by Dadirezid\n\n"
USAGE = (b" -> Drag and drop the Sonic 2 autodemo ROM onto this application\n"
         b"    (Or pass as the first argument)\n")
CANNOT_OPEN = b" -> Error, could not open the file\n"
WRONG_IMAGE = b" -> Error, this does not appear to be the Sonic 2 autodemo ROM\n"
ZONE_PROMPT = b" -> Type in a two digit hex value to set as the zone ID: "
ACT_PROMPT = b" -> Type in a two digit hex value to set as the act ID: "
NO_HEX = b" -> Error, no hex value was typed\n"
CANNOT_WRITE = b" -> Error, could not write to the file\n"
END = b"\nPress enter key to exit...\n"

RUN_LIMIT = 10  # seconds; the program must never hang on any of these inputs


def make_image(size=4096, signature=SIGNATURE):
    """A stand-in image: a non-zero byte pattern with the signature at its offset."""
    image = bytearray((i * 7 + 1) & 0xFF for i in range(max(size, SIGNATURE_AT + len(signature))))
    image[SIGNATURE_AT:SIGNATURE_AT + len(signature)] = signature
    return bytes(image[:size])


def console_text(out):
    """The program's output with its platform's line ends as LF."""
    if WINDOWS:
        assert b"\n" not in out.replace(b"\r\n", b""), "bare LF from a Windows build: %r" % out
        return out.replace(b"\r\n", b"\n")
    return out


def needs_posix(test):
    if WINDOWS:
        test.skipTest("needs a POSIX program")


def patched(image, zone=None, act=None):
    """The image as it must be after the given bytes were written."""
    image = bytearray(image)
    for at, value in ((ZONE_AT, zone), (ACT_AT, act)):
        if value is not None:
            if len(image) <= at:
                image.extend(bytes(at + 1 - len(image)))
            image[at] = value
    return bytes(image)


class Feed:
    """Console text too long to hold: runs of (piece, times), produced a piece at a time."""

    def __init__(self, *runs):
        self.runs = runs

    def write_to(self, stream, sparse=False):
        """Writes the text to stream; in a file, runs of NUL bytes become holes."""
        for piece, times in self.runs:
            if sparse and piece.strip(b"\0") == b"":
                stream.seek(len(piece) * times, os.SEEK_CUR)
                continue
            # About a MiB per write, however short the piece.
            batch = piece * max(1, (1 << 20) // len(piece))
            whole, rest = divmod(times * len(piece), len(batch))
            for _ in range(whole):
                stream.write(batch)
            stream.write(batch[:rest])
        if sparse:
            stream.truncate()


def feed(stream, typed, sparse=False):
    if isinstance(typed, Feed):
        typed.write_to(stream, sparse)
    else:
        stream.write(typed)


MiB = 1 << 20
HUGE = 256 * MiB  # a line far longer than the memory a run may use
MEMORY_LIMIT = 32 * MiB  # address space for the program's runs with a huge line


class Dialogue(unittest.TestCase):
    def setUp(self):
        # The answers live apart, so that each case's folder shows anything the program made.
        self.tmp = tempfile.TemporaryDirectory()
        self.answers = os.path.join(self.tmp.name, "answers.txt")

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def get(self, path):
        with open(path, "rb") as f:
            return f.read()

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
        return process.returncode, collected.get("out"), collected.get("err")

    def test_dialogue_table(self):
        image = make_image()
        patch_run = BANNER + ZONE_PROMPT + ACT_PROMPT + END
        no_zone = BANNER + ZONE_PROMPT + NO_HEX + END
        after_header = SIGNATURE_AT + len(SIGNATURE)
        answering = image[:after_header] + b"05\n2\n\n" + image[after_header + 6:]
        huge_zone = Feed((b"0123456789abcdef", HUGE // 16), (b"a5\n2\n\n", 1))
        # A sanitizer's runtime and Wine reserve far more address space than that for
        # themselves; those runs check the output and the bytes alone.
        memory_bound = {} if SANITIZED or WINDOWS else {
            "limits": ((resource.RLIMIT_AS, MEMORY_LIMIT),)}
        # name, arguments, image before (None: no file), typed text, output (None: not
        # captured), image after, and how the program is started: stdin (both "pipe" and
        # "file" unless named), the console output, descriptors closed, resource limits,
        # how many runs, and whether it needs a POSIX program.
        cases = [
            ("no argument", [], image, b"\n", BANNER + USAGE + END, image, {}),
            ("path that does not exist", ["missing.bin"], None, b"\n",
             BANNER + CANNOT_OPEN + END, None, {}),
            ("empty argument", [""], None, b"\n", BANNER + CANNOT_OPEN + END, None, {}),
            ("a directory", ["."], None, b"\n", BANNER + CANNOT_OPEN + END, None, {}),
            ("wrong image, one byte off", ["image.bin"],
             make_image(signature=SIGNATURE[:8] + b"." + SIGNATURE[9:]), b"05\n2\n\n",
             BANNER + WRONG_IMAGE + END, make_image(signature=SIGNATURE[:8] + b"." + SIGNATURE[9:]),
             {}),
            ("typical answers", ["image.bin"], image, b"05\n2\n\n", patch_run,
             patched(image, 0x05, 0x02), {}),
            ("prefixes and letters", ["image.bin"], image, b"0x1a\n0X7\n\n", patch_run,
             patched(image, 0x1A, 0x07), {}),
            ("a bare prefix is the zero typed", ["image.bin"], image, b"0x\n0xg\n\n", patch_run,
             patched(image, 0x00, 0x00), {}),
            ("CR LF, blank lines, low eight bits", ["image.bin"], image,
             b"\r\n  \r\n1ff\r\n123\r\n\r\n", patch_run, patched(image, 0xFF, 0x23), {}),
            ("rest of the zone line is dropped", ["image.bin"], image, b"12 34\n56\n\n",
             patch_run, patched(image, 0x12, 0x56), {}),
            ("more than eight digits", ["image.bin"], image, b"123456789ab\n0\n\n", patch_run,
             patched(image, 0xAB, 0x00), {}),
            ("name outside any code page", ["ソニック é 🦔.bin"], image, b"1a\n2\n\n",
             patch_run, patched(image, 0x1A, 0x02), {}),
            ("further arguments are ignored", ["image.bin", "missing.bin", "x"], image,
             b"5\n2\n\n", patch_run, patched(image, 0x05, 0x02), {}),
            ("short image is lengthened", ["image.bin"], make_image(300), b"5\n2\n\n",
             patch_run, patched(make_image(300), 0x05, 0x02), {}),
            ("zone not hex", ["image.bin"], image, b"zz\n2\n\n", no_zone, image, {}),
            ("input ends before the zone", ["image.bin"], image, b"", no_zone, image, {}),
            ("act not hex keeps the zone", ["image.bin"], image, b"05\n-2\n\n",
             BANNER + ZONE_PROMPT + ACT_PROMPT + NO_HEX + END, patched(image, 0x05), {}),
            ("short image, act not hex: lengthened to the zone ID", ["image.bin"],
             make_image(300), b"05\nzz\n\n", BANNER + ZONE_PROMPT + ACT_PROMPT + NO_HEX + END,
             patched(make_image(300), 0x05), {}),
            ("input ends before the act", ["image.bin"], image, b"05\n",
             BANNER + ZONE_PROMPT + ACT_PROMPT + NO_HEX + END, patched(image, 0x05), {}),
            ("input ends at the final wait", ["image.bin"], image, b"05\n2\n", patch_run,
             patched(image, 0x05, 0x02), {}),
            # Started with a standard stream closed, the image must not take its place.
            # The image's own bytes after the header would read as answers.
            ("standard input closed", ["image.bin"], answering, b"", no_zone, answering,
             {"closed": (0,), "stdin": ("pipe",)}),
            ("standard output closed", ["image.bin"], image, b"05\n2\n\n", None,
             patched(image, 0x05, 0x02), {"closed": (1,)}),
            ("standard error closed", ["image.bin"], image, b"05\n2\n\n", patch_run,
             patched(image, 0x05, 0x02), {"closed": (2,)}),
            # A console output whose every write fails changes nothing that is read or written.
            ("console output is a pipe nobody reads", ["image.bin"], image, b"05\n2\n\n", None,
             patched(image, 0x05, 0x02), {"console": "broken pipe", "runs": 20}),
            ("console output is a full device", ["image.bin"], image, b"05\n2\n\n", None,
             patched(image, 0x05, 0x02), {"console": "full device"}),
            # A shell's `ulimit -f`: the zone byte lies past the limit, or only the act byte.
            ("file-size limit before the zone ID", ["image.bin"], make_image(300), b"05\n2\n\n",
             BANNER + ZONE_PROMPT + CANNOT_WRITE + END, make_image(300),
             {"limits": ((resource.RLIMIT_FSIZE, 1024),), "posix": True}),
            ("file-size limit before the act ID", ["image.bin"], make_image(1357), b"05\n2\n\n",
             BANNER + ZONE_PROMPT + ACT_PROMPT + CANNOT_WRITE + END,
             patched(make_image(1357), 0x05),
             {"limits": ((resource.RLIMIT_FSIZE, 1357),), "posix": True}),
            # Lines far longer than the memory the run may use.
            ("a line of NUL bytes", ["image.bin"], image, Feed((b"\0", HUGE), (b"\n\n", 1)),
             no_zone, image, memory_bound),
            ("a number as long as a line can be", ["image.bin"], image, huge_zone, patch_run,
             patched(image, 0xA5, 0x02), memory_bound),
        ]
        for name, args, before, typed, output, after, how in cases:
            if how.get("posix") and WINDOWS:
                continue
            for stdin in how.get("stdin", ("pipe", "file")):
                for run in range(how.get("runs", 1)):
                    with self.subTest(name, stdin=stdin, run=run):
                        work = tempfile.mkdtemp(dir=self.tmp.name)
                        # The image is the file named first, or image.bin when none is.
                        file_name = args[0] if args else "image.bin"
                        path = os.path.join(work, file_name)
                        if before is not None:
                            self.put(path, before)
                        status, out, err = self.run_program(
                            args, typed, stdin, work, how.get("console", "pipe"),
                            how.get("closed", ()), how.get("limits", ()))
                        if output is not None:
                            self.assertEqual(console_text(out), output)
                        if 2 not in how.get("closed", ()):
                            self.assertEqual(err, b"")
                        self.assertEqual(status, 0)
                        self.assertEqual(self.get(path) if after is not None else None, after)
                        # Nothing is ever created beside the image.
                        self.assertEqual(os.listdir(work),
                                         [file_name] if before is not None else [])


class TimedDialogue(unittest.TestCase):
    """Answers sent one line at a time, watching what the program does in between."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.tmp.name, "image.bin")
        self.before = make_image()
        with open(self.image, "wb") as f:
            f.write(self.before)

    def tearDown(self):
        self.tmp.cleanup()

    def image_now(self):
        with open(self.image, "rb") as f:
            return f.read()

    def read_until(self, fd, expected, seen):
        """Reads fd until the bytes seen so far end with `expected`; returns all seen."""
        deadline = time.monotonic() + RUN_LIMIT
        while not console_text(seen).endswith(expected):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                self.fail("timed out waiting for %r, seen %r" % (expected, seen))
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # a pseudo-terminal reports EIO once the program is gone
                chunk = b""
            if not chunk:
                self.fail("output ended waiting for %r, seen %r" % (expected, seen))
            seen += chunk
        return seen

    def assert_still_waiting(self, process, settle=0.3):
        time.sleep(settle)
        self.assertIsNone(process.poll(), "the program ended without a fresh Enter")

    def test_pipe_waits_for_each_line_and_a_fresh_enter(self):
        process = subprocess.Popen(PROGRAM + [self.image], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out = self.read_until(process.stdout.fileno(), BANNER + ZONE_PROMPT, b"")
            process.stdin.write(b"12 34\n")
            process.stdin.flush()
            # The 34 must not answer the act prompt: it waits for a line of its own.
            out = self.read_until(process.stdout.fileno(), ACT_PROMPT, out)
            self.assert_still_waiting(process)
            self.assertEqual(self.image_now(), patched(self.before, 0x12))
            process.stdin.write(b"56\n")
            process.stdin.flush()
            out = self.read_until(process.stdout.fileno(), END, out)
            # The act line's own line end does not end the run, and the file is closed by now.
            self.assert_still_waiting(process)
            self.assertEqual(self.image_now(), patched(self.before, 0x12, 0x56))
            process.stdin.write(b"\n")
            process.stdin.flush()
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(console_text(out + process.stdout.read()),
                             BANNER + ZONE_PROMPT + ACT_PROMPT + END)
            self.assertEqual(process.stderr.read(), b"")
        finally:
            process.kill()
            process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                stream.close()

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
            self.assertEqual(self.image_now(), patched(self.before, 0x1F, 0x02))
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

    def read_screen_until(self, fd, expected, seen):
        """Like read_until, but compares the text as a person sees it: Wine draws its console
        with escape sequences and moves the cursor over spaces, so those are left out."""
        deadline = time.monotonic() + RUN_LIMIT
        while not on_screen(expected) in on_screen(seen):
            ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                self.fail("timed out waiting for %r, seen %r" % (expected, seen))
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                self.fail("output ended waiting for %r, seen %r" % (expected, seen))
            seen += chunk
        return seen

    def test_console_end_of_input_keeps_the_messages_on_screen(self):
        # Ctrl-D on a terminal, Ctrl-Z then Enter in a Windows console.
        end_of_input = b"\x1a\r" if WINDOWS else b"\x04"
        process, master = self.start_on_terminal()
        try:
            seen = self.read_screen_until(master, BANNER + ZONE_PROMPT, b"")
            os.write(master, end_of_input)
            seen = self.read_screen_until(master, NO_HEX + END, seen)
            self.assert_still_waiting(process, 2 if WINDOWS else 0.3)
            if not WINDOWS:  # on a terminal, a second end of input does not end it either
                os.write(master, end_of_input)
                self.assert_still_waiting(process)
            os.write(master, b"\r")
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(self.image_now(), self.before)
        finally:
            self.stop(process, master)

    def test_terminal_closing_at_the_final_wait_ends_the_run(self):
        process, master = self.start_on_terminal()
        try:
            seen = self.read_screen_until(master, ZONE_PROMPT, b"")
            os.write(master, b"05\r")
            seen = self.read_screen_until(master, ACT_PROMPT, seen)
            os.write(master, b"2\r")
            self.read_screen_until(master, END, seen)
            self.assert_still_waiting(process)
            os.close(master)
            self.assertEqual(process.wait(RUN_LIMIT), 0)
            self.assertEqual(self.image_now(), patched(self.before, 0x05, 0x02))
        finally:
            self.stop(process, master)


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
                with open(path, "rb") as f:
                    found[os.path.relpath(path, top)] = f.read()
            else:
                found[os.path.relpath(path, top)] = "folder"
    return found


class FileAccess(unittest.TestCase):
    """The program touches the one file it was given, however that file is named."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.top = self.tmp.name
        self.before = make_image()

    def tearDown(self):
        self.tmp.cleanup()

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
                    with open(os.path.join(work, entry), "wb") as f:
                        f.write(content)
                expected = tree(work)
                expected[target] = patched(self.before, 0x05, 0x02)
                done = subprocess.run(PROGRAM + [argument], input=b"05\n2\n\n", cwd=work,
                                      capture_output=True, timeout=RUN_LIMIT)
                self.assertEqual(done.stdout, BANNER + ZONE_PROMPT + ACT_PROMPT + END)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(tree(work), expected)

    def test_only_the_given_path_is_opened(self):
        needs_posix(self)
        if SANITIZED:
            self.skipTest("the sanitizer runtime opens files of its own")
        image = os.path.join(self.top, "image.bin")
        with open(image, "wb") as f:
            f.write(self.before)
        log = os.path.join(self.top, "trace.txt")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", log]
                              + PROGRAM + [image], input=b"05\n2\n\n", capture_output=True,
                              timeout=RUN_LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(log, encoding="utf-8", errors="replace") as f:
            calls = [line.split(None, 1)[1].strip() for line in f if line.strip()]
        # The start-up code's own look-ups are all it may do besides: the dynamic loader's for
        # the C library, or a static program's look at its own executable.
        loader = re.compile(r'^(access\("/etc/ld\.so\.preload"'
                            r'|readlink\("/proc/self/exe", '
                            r'|openat\(AT_FDCWD, "(/etc/ld\.so\.cache'
                            r'|/(usr/)?lib(64|/x86_64-linux-gnu)?/[^"]+\.so[.0-9]*)", O_RDONLY\|O_CLOEXEC\)'
                            r'|newfstatat\(\d+, "", )')
        program = [c for c in calls if not c.startswith("execve(") and not loader.match(c)]
        self.assertTrue(calls[0].startswith('execve("%s"' % PROGRAM[0]), calls[:1])
        self.assertEqual(len(program), 1, program)
        # Opened for update: no O_CREAT, no O_TRUNC, nothing but the one path.
        self.assertRegex(program[0], r'^openat\(AT_FDCWD, "%s", O_RDWR\) = \d+$' % re.escape(image))
        with open(image, "rb") as f:
            self.assertEqual(f.read(), patched(self.before, 0x05, 0x02))


if __name__ == "__main__":
    PROGRAM = sys.argv[1:]
    WINDOWS = PROGRAM[:1] == ["--windows"]
    SANITIZED = PROGRAM[:1] == ["--sanitized"]
    PROGRAM = PROGRAM[1:] if WINDOWS or SANITIZED else PROGRAM
    # Each case runs in a folder of its own, so a relative path would no longer lead anywhere.
    PROGRAM = [os.path.abspath(part) if os.sep in part and os.path.exists(part) else part
               for part in PROGRAM]
    if not PROGRAM:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
