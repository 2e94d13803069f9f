#!/usr/bin/env python3
"""End-to-end tests: the built program run as its users run it, through pipes, from a file
and on a pseudo-terminal, checking the exact console bytes, the exact file bytes after the
run, an empty standard error and exit status 0.

Usage: dialogue_test.py [--windows | --sanitized] COMMAND... (the command that starts the program)
--windows: the program is a Windows build run under an emulator. Its line ends must be CR LF
and are compared as LF; the cases that need POSIX facilities are skipped.
--sanitized: the program carries a sanitizer runtime, which opens files of its own, so the
system-call trace is not checked.
"""
import os
import pty
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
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

    def run_program(self, args, typed, stdin_from_file=False, **popen):
        """Runs one whole dialogue; returns (exit status, stdout, stderr)."""
        if stdin_from_file:
            self.put(self.answers, typed)
            with open(self.answers, "rb") as f:
                done = subprocess.run(PROGRAM + args, stdin=f, capture_output=True,
                                      timeout=RUN_LIMIT, **popen)
        else:
            done = subprocess.run(PROGRAM + args, input=typed, capture_output=True,
                                  timeout=RUN_LIMIT, **popen)
        return done.returncode, done.stdout, done.stderr

    def test_dialogue_table(self):
        image = make_image()
        patch_run = BANNER + ZONE_PROMPT + ACT_PROMPT + END
        # name, arguments, image before (None: no file), typed text, output, image after
        cases = [
            ("no argument", [], image, b"\n", BANNER + USAGE + END, image),
            ("path that does not exist", ["missing.bin"], None, b"\n",
             BANNER + CANNOT_OPEN + END, None),
            ("empty argument", [""], None, b"\n", BANNER + CANNOT_OPEN + END, None),
            ("a directory", ["."], None, b"\n", BANNER + CANNOT_OPEN + END, None),
            ("wrong image, one byte off", ["image.bin"],
             make_image(signature=SIGNATURE[:8] + b"." + SIGNATURE[9:]), b"05\n2\n\n",
             BANNER + WRONG_IMAGE + END, make_image(signature=SIGNATURE[:8] + b"." + SIGNATURE[9:])),
            ("typical answers", ["image.bin"], image, b"05\n2\n\n", patch_run,
             patched(image, 0x05, 0x02)),
            ("prefixes and letters", ["image.bin"], image, b"0x1a\n0X7\n\n", patch_run,
             patched(image, 0x1A, 0x07)),
            ("CR LF, blank lines, low eight bits", ["image.bin"], image,
             b"\r\n  \r\n1ff\r\n123\r\n\r\n", patch_run, patched(image, 0xFF, 0x23)),
            ("rest of the zone line is dropped", ["image.bin"], image, b"12 34\n56\n\n",
             patch_run, patched(image, 0x12, 0x56)),
            ("more than eight digits", ["image.bin"], image, b"123456789ab\n0\n\n", patch_run,
             patched(image, 0xAB, 0x00)),
            ("name outside any code page", ["ソニック é 🦔.bin"], image, b"1a\n2\n\n",
             patch_run, patched(image, 0x1A, 0x02)),
            ("further arguments are ignored", ["image.bin", "missing.bin", "x"], image,
             b"5\n2\n\n", patch_run, patched(image, 0x05, 0x02)),
            ("short image is lengthened", ["image.bin"], make_image(300), b"5\n2\n\n",
             patch_run, patched(make_image(300), 0x05, 0x02)),
            ("zone not hex", ["image.bin"], image, b"zz\n2\n\n",
             BANNER + ZONE_PROMPT + NO_HEX + END, image),
            ("input ends before the zone", ["image.bin"], image, b"",
             BANNER + ZONE_PROMPT + NO_HEX + END, image),
            ("act not hex keeps the zone", ["image.bin"], image, b"05\n-2\n\n",
             BANNER + ZONE_PROMPT + ACT_PROMPT + NO_HEX + END, patched(image, 0x05)),
            ("input ends before the act", ["image.bin"], image, b"05\n",
             BANNER + ZONE_PROMPT + ACT_PROMPT + NO_HEX + END, patched(image, 0x05)),
            ("input ends at the final wait", ["image.bin"], image, b"05\n2\n", patch_run,
             patched(image, 0x05, 0x02)),
        ]
        for name, args, before, typed, output, after in cases:
            for from_file in (False, True):
                with self.subTest(name, stdin="file" if from_file else "pipe"):
                    work = tempfile.mkdtemp(dir=self.tmp.name)
                    # The image is the file named first, or image.bin when none is.
                    file_name = args[0] if args else "image.bin"
                    path = os.path.join(work, file_name)
                    if before is not None:
                        self.put(path, before)
                    status, out, err = self.run_program(args, typed, from_file, cwd=work)
                    self.assertEqual(console_text(out), output)
                    self.assertEqual(err, b"")
                    self.assertEqual(status, 0)
                    self.assertEqual(self.get(path) if after is not None else None, after)
                    # Nothing is ever created beside the image.
                    self.assertEqual(os.listdir(work), [file_name] if before is not None else [])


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

    def assert_still_waiting(self, process):
        time.sleep(0.3)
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


class Failures(unittest.TestCase):
    """Failures the system itself makes real: a file-size limit, a console that cannot be written."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.tmp.name, "image.bin")

    def tearDown(self):
        self.tmp.cleanup()

    def test_failed_write_is_reported_and_writes_nothing_more(self):
        needs_posix(self)
        # The zone byte lies past the limit, or only the act byte does.
        cases = [
            ("zone write", make_image(300), 1024,
             BANNER + ZONE_PROMPT + CANNOT_WRITE + END, make_image(300)),
            ("act write", make_image(1357), 1357,
             BANNER + ZONE_PROMPT + ACT_PROMPT + CANNOT_WRITE + END,
             patched(make_image(1357), 0x05)),
        ]
        for name, before, limit, output, after in cases:
            with self.subTest(name):
                with open(self.image, "wb") as f:
                    f.write(before)

                def limit_file_size(limit=limit):
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

                done = subprocess.run(PROGRAM + [self.image], input=b"05\n2\n\n",
                                      capture_output=True, timeout=RUN_LIMIT,
                                      preexec_fn=limit_file_size)
                self.assertEqual(done.stdout, output)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                with open(self.image, "rb") as f:
                    self.assertEqual(f.read(), after)

    def test_console_that_cannot_be_written_gets_nothing_written(self):
        needs_posix(self)
        # A prompt nobody could see is not answered; a closed pipe must not kill the run.
        before = make_image()
        with open(self.image, "wb") as f:
            f.write(before)
        read_end, write_end = os.pipe()
        os.close(read_end)
        with open("/dev/full", "wb") as full:
            for name, stdout in (("full device", full.fileno()), ("closed pipe", write_end)):
                with self.subTest(name):
                    done = subprocess.run(PROGRAM + [self.image], input=b"05\n2\n\n",
                                          stdout=stdout, stderr=subprocess.PIPE,
                                          timeout=RUN_LIMIT)
                    self.assertEqual(done.stderr, b"")
                    self.assertEqual(done.returncode, 0)
                    with open(self.image, "rb") as f:
                        self.assertEqual(f.read(), before)
        os.close(write_end)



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
    if not PROGRAM:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
