#!/usr/bin/env python3
"""The examples of the texts for users, run as their readers run them, from the text as it
ships: every command the Linux readme gives its reader to type, and the Windows readme's as far
as Wine runs them.

Linux: the tar.gz is packed as a release packs it and unpacked into a folder whose path has a
space, and its own README.md is read. Each command block is run by bash as the reader types it;
where a command is followed by a comment, the comment is what it must print. The stand-in is
made and patched with rurarove on PATH (the Debian package's way) and with the program's path
that the text names in the tar.gz's folder; the run typed at a terminal (a pseudo-terminal)
must show the text's typical run exactly, and the pipe example the table's output; the
checksum step says OK for the file there; the manual page is shown from the tar.gz; the machine's
`uname -m` and `dpkg --print-architecture` lead to this build's files; and the tar.gz's desktop
entry, put in place by the text's steps with the text's Exec line, is then offered for a Mega
Drive ROM, and no longer once taken away as the text says.

Windows: the readme as the zip holds it (README.txt). Its Command Prompt example, the ROM at
the path it names, and its run on the stand-in are run by Wine's cmd in the program's folder,
with the answers the text gives; the bytes must be those the text shows. The PowerShell lines
are not run: Wine's powershell.exe runs no command.

Usage: examples_test.py [--keep] linux PROGRAM CPACK CPACK_CONFIG [-- CASES...]
       examples_test.py [--keep] windows README PROGRAM EMULATOR... [-- CASES...]
(PROGRAM: the built program; CPACK: cpack; CPACK_CONFIG: the build's CPackConfig.cmake; README:
the built README.txt; EMULATOR: the command that runs a Windows program, with its arguments;
the rest as for every suite, tests/harness.py)
"""
import argparse
import glob
import os
import pty
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from dialogue_cases import ACT_PROMPT, END, SIGNATURE, ZONE_PROMPT, make_image, output, patched
from processes import until
from wine_start import say_once_more, wine_could_not_start

ARGS = {}  # set from the command line

# Seconds any one command may take: cpack's, and Wine's first start in a prefix, among them.
LIMIT = harness.SLOW_STEP_LIMIT


def blocks(text):
    """The code blocks of a Markdown readme, each under the heading it stands under: {heading:
    [block, ...]}, a block's lines without their indentation. A block is a run of lines after a
    blank line, indented four or more beyond the text of the paragraph or list item before it."""
    found = {}
    heading = None
    indent = 0  # where the text of the paragraph or list item before starts
    block, at = None, 0  # the block's lines so far, and where they start
    blank = True
    for line in text.splitlines():
        depth = len(line) - len(line.lstrip(" "))
        if block is not None and (not line.strip() or depth >= at):
            block.append(line[at:])
            continue
        if block is not None:
            found.setdefault(heading, []).append("\n".join(block).rstrip("\n") + "\n")
            block = None
        if not line.strip():
            blank = True
            continue
        if blank and depth >= indent + 4:
            block, at = [line[depth:]], depth
            continue
        item = re.match(r" *((?:\d+\.|-) +)", line)
        if line.startswith("#"):
            heading, indent = line.lstrip("#").strip(), 0
        elif item:
            indent = len(item.group(0))
        elif blank:
            indent = depth
        blank = False
    if block is not None:
        found.setdefault(heading, []).append("\n".join(block).rstrip("\n") + "\n")
    return found


def plain_blocks(text):
    """The code blocks of a plain-text readme, README.txt, which sets each line of code off
    with "| " after its indentation: {heading: [block, ...]}."""
    found = {}
    heading = None
    block = None
    for line in text.splitlines() + [""]:
        code = re.match(r" *\| ?(.*)$", line)
        if code:
            block = (block or []) + [code.group(1)]
            continue
        if block is not None:
            found.setdefault(heading, []).append("\n".join(block) + "\n")
            block = None
        if line.startswith("#"):
            heading = line.lstrip("#").strip()
    return found


def flowing(text):
    return re.sub(r"\s+", " ", text).strip()


class Examples(unittest.TestCase):
    """A case with a folder of its own, `top`, whose path has a space."""

    def setUp(self):
        self.top = os.path.join(harness.case_folder(self), "my files")
        os.mkdir(self.top)

    def block(self, heading, number=0):
        self.assertIn(heading, self.blocks, "the readme has no section %r" % heading)
        return self.blocks[heading][number]

    def section(self, heading):
        """The text under the heading, up to the next one, flowing."""
        self.assertIn("# " + heading + "\n", self.text, "the readme has no section %r" % heading)
        return flowing(self.text.split("# " + heading + "\n", 1)[1].split("\n#", 1)[0])


class Linux(Examples):
    """The Linux readme's commands, from the tar.gz."""

    @classmethod
    def setUpClass(cls):
        cls.packed = tempfile.TemporaryDirectory()
        work = cls.packed.name
        done = subprocess.run([ARGS["cpack"], "--config", ARGS["cpack_config"], "-G", "TGZ", "-B",
                               work],
                              capture_output=True, text=True, timeout=LIMIT)
        archives = glob.glob(os.path.join(work, "*.tar.gz"))
        if done.returncode != 0 or len(archives) != 1:
            raise RuntimeError("cpack made %s (status %d):\n%s%s" % (
                archives, done.returncode, done.stdout, done.stderr))
        cls.archive = archives[0]
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["tar", "xzf", cls.archive, "-C", unpacked], check=True,
                           timeout=LIMIT)
            (folder,) = os.listdir(unpacked)
            with open(os.path.join(unpacked, folder, "README.md"), encoding="utf-8") as f:
                cls.text = f.read()
        cls.folder_name = folder
        cls.blocks = blocks(cls.text)

    @classmethod
    def tearDownClass(cls):
        cls.packed.cleanup()

    def unpack(self, where):
        """The tar.gz unpacked into `where`, as its reader unpacks it: the folder it made."""
        os.makedirs(where, exist_ok=True)
        subprocess.run(["tar", "xzf", self.archive], cwd=where, check=True, timeout=LIMIT)
        return os.path.join(where, self.folder_name)

    def env(self, *path):
        """A plain environment whose PATH holds `path` and the system's tools."""
        return dict(PATH=os.pathsep.join([*path, "/usr/bin", "/bin"]), LANG="C.UTF-8",
                    HOME=os.path.join(self.top, "home"), TMPDIR=os.environ.get("TMPDIR", "/tmp"))

    def run_block(self, block, cwd, env):
        """Runs a command block in bash, in `cwd`; a command with a comment after it must print
        what the comment says. Gives what the block printed."""
        shown = os.path.join(self.top, "shown")
        os.makedirs(shown, exist_ok=True)
        expected = {}
        lines = []
        for line in block.splitlines():
            match = re.match(r"(.*\S)\s+# (.*)$", line)
            if match:
                name = os.path.join(shown, str(len(expected)))
                expected[name] = match.group(2)
                line = "%s > %s" % (match.group(1), shlex.quote(name))
            lines.append(line)
        done = subprocess.run(["bash", "-e", "-c", "\n".join(lines)], cwd=cwd, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
        self.assertEqual(done.returncode, 0, "%s\nsaid: %r" % (block, done.stderr))
        for name, text in expected.items():
            with open(name, encoding="utf-8") as f:
                self.assertEqual(flowing(f.read()), flowing(text), block)
        return done.stdout

    def test_trying_it_with_rurarove_on_path(self):
        folder = os.path.join(self.top, "trying")
        os.mkdir(folder)
        env = self.env(os.path.dirname(ARGS["program"]))
        self.run_block(self.block("A stand-in on Linux"), folder, env)
        self.run_block(self.block("Patching the stand-in on Linux"), folder, env)

    def test_trying_it_from_the_tar_gz(self):
        # The tar.gz's folder, and the program's path there that the text says to type.
        folder = self.unpack(self.top)
        typed = re.search(r"`([^`\s]+/rurarove)`", self.section("Patching the stand-in on Linux"))
        self.assertIsNotNone(typed, "the text names no path to type in place of rurarove")
        patch = re.sub(r"(?m)(\| *|^)rurarove ", r"\g<1>%s " % typed.group(1),
                       self.block("Patching the stand-in on Linux"))
        self.assertNotEqual(patch, self.block("Patching the stand-in on Linux"))
        env = self.env()
        self.run_block(self.block("A stand-in on Linux"), folder, env)
        self.run_block(patch, folder, env)

    def rom(self):
        """The ROM at the path the examples name, in a folder of its own."""
        folder = os.path.join(self.top, "running")
        os.makedirs(os.path.join(folder, "path", "to"))
        with open(os.path.join(folder, "path", "to", "sonic2-autodemo.bin"), "wb") as f:
            f.write(make_image())
        return folder

    def rom_bytes(self, folder):
        with open(os.path.join(folder, "path", "to", "sonic2-autodemo.bin"), "rb") as f:
            return f.read()

    def test_the_pipe_example(self):
        pipe = [line for line in self.block("Running it", 1).splitlines() if "|" in line]
        self.assertEqual(len(pipe), 1, self.block("Running it", 1))
        answers = re.match(r"printf '([^']*)' \|", pipe[0]).group(1).split("\\n")
        folder = self.rom()
        said = self.run_block(pipe[0], folder, self.env(os.path.dirname(ARGS["program"])))
        self.assertEqual(said, output())
        self.assertEqual(self.rom_bytes(folder),
                         patched(make_image(), int(answers[0], 16), int(answers[1], 16)))

    def test_the_typical_run_typed_at_a_terminal(self):
        # The run the text shows, typed at a terminal as it shows it: each answer after its
        # prompt, then Enter at the end prompt.
        command = self.block("Running it").strip()
        shown = self.block("The dialogue")
        answers = [re.match(re.escape(prompt.decode().strip()) + r" (\S+)$", line.strip()).group(1)
                   for prompt in (ZONE_PROMPT, ACT_PROMPT) for line in shown.splitlines()
                   if line.strip().startswith(prompt.decode().strip())]
        self.assertEqual(len(answers), 2, shown)
        folder = self.rom()
        env = dict(self.env(os.path.dirname(ARGS["program"])), TERM="dumb")
        pid, terminal = pty.fork()
        if pid == 0:
            os.chdir(folder)
            os.execve("/bin/bash", ["bash", "-c", command], env)
        screen = b""
        ended = False
        try:
            for prompt, typed in ((ZONE_PROMPT, answers[0]), (ACT_PROMPT, answers[1]),
                                  (END, "")):
                def shows(prompt=prompt, seen=len(screen)):
                    nonlocal screen
                    if select.select([terminal], [], [], 0.1)[0]:
                        screen += os.read(terminal, 4096)
                    return prompt.strip() in screen[seen:]
                self.assertTrue(until(shows, LIMIT), screen)
                os.write(terminal, typed.encode() + b"\n")
            ended = until(lambda: os.waitpid(pid, os.WNOHANG)[0], LIMIT)
            self.assertTrue(ended, "the program did not end after Enter")
        finally:
            if not ended:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            os.close(terminal)
        # As the terminal shows it, up to the end prompt.
        lines = screen.decode().replace("\r\n", "\n").split("\n")
        seen = "\n".join(line.rstrip() for line in lines[:lines.index(END.decode().strip()) + 1])
        self.assertEqual(seen + "\n", "".join(line.rstrip() + "\n" for line in shown.splitlines()))
        self.assertEqual(self.rom_bytes(folder),
                         patched(make_image(), int(answers[0], 16), int(answers[1], 16)))

    def test_the_checksum_check(self):
        # SHA256SUMS as a release lists its files, in a folder with only the tar.gz of them.
        release = os.path.join(self.top, "release")
        downloads = os.path.join(self.top, "downloads")
        for folder in (release, downloads):
            os.mkdir(folder)
        name = os.path.basename(self.archive)
        for folder in (release, downloads):
            shutil.copy(self.archive, folder)
        with open(os.path.join(release, "rurarove-other.zip"), "wb") as f:
            f.write(b"another download")
        with open(os.path.join(downloads, "SHA256SUMS"), "wb") as f:
            subprocess.run("sha256sum -- *", shell=True, cwd=release, stdout=f, check=True,
                           timeout=LIMIT)
        # What the command says, as the text tells it.
        self.assertIn("`OK`", self.section("On Linux"))
        said = self.run_block(self.block("On Linux"), downloads, self.env())
        self.assertEqual(said.decode(), "%s: OK\n" % name)

    def test_the_manual_page_from_the_tar_gz(self):
        folder = self.unpack(self.top)
        command = re.search(r"`(man -l [^`]+)`", self.text).group(1)
        said = self.run_block(command, folder, dict(self.env(), MANPAGER="cat", MANWIDTH="80"))
        self.assertRegex(said.decode(), r"^RURAROVE\(1\) +User Commands +RURAROVE\(1\)\n")

    def test_the_files_for_this_machine(self):
        # The list of machines leads from what the machine says to this build's files.
        name = os.path.basename(self.archive)
        version = re.match(r"rurarove-(.*)-Linux-", name).group(1)
        listed = [line for line in re.split(r"\n(?=- )", self.text) if line.startswith("- `")]
        for command, file in ((["uname", "-m"], name),
                              (["dpkg", "--print-architecture"], "rurarove_%s_%s.deb")):
            said = subprocess.run(command, capture_output=True, text=True, check=True,
                                  timeout=LIMIT).stdout.strip()
            if "%s" in file:
                file = file % (version, said)
            self.assertIn("`%s`" % " ".join(command), self.text)
            (entry,) = [line for line in listed if "`%s`" % said in line.split(":")[0]]
            self.assertIn("`%s`" % file, flowing(entry))

    def test_open_with_from_the_tar_gz(self):
        home = os.path.join(self.top, "home")
        os.mkdir(home)
        # Unpacked where the text's Exec example has it, with the home folder the reader's.
        example = re.search(r"(?m)^ *(Exec=.*)$", self.block("Open With from the tar.gz", 1))
        where = re.match(r'Exec="(/home/me/[^"]*)/%s/bin/rurarove" %%f$' % re.escape(
            self.folder_name), example.group(1))
        self.assertIsNotNone(where, example.group(1))
        folder = self.unpack(where.group(1).replace("/home/me", home, 1))
        env = dict(self.env(), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_DATA_DIRS=os.path.join(self.top, "no system entries"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CONFIG_DIRS=os.path.join(self.top, "no system settings"))
        self.run_block(self.block("Open With from the tar.gz", 0), folder, env)
        self.assertFalse(self.offered(env), "offered before update-desktop-database")
        copy = os.path.join(home, ".local", "share", "applications", "rurarove.desktop")
        with open(copy, encoding="utf-8") as f:
            entry = f.read()
        entry, changed = re.subn(r"(?m)^Exec=.*$",
                                 example.group(1).replace("/home/me", home, 1).replace("\\", r"\\"),
                                 entry)
        self.assertEqual(changed, 1)
        with open(copy, "w", encoding="utf-8") as f:
            f.write(entry)
        self.run_block(self.block("Open With from the tar.gz", 2), folder, env)
        self.assertTrue(self.offered(env))
        program = shlex.split(re.search(r"(?m)^Exec=(.*)$", entry).group(1))[0]
        self.assertTrue(os.path.samefile(program, os.path.join(folder, "bin", "rurarove")))
        # Taken away: the copy deleted, the same command once more.
        os.remove(copy)
        self.run_block(self.block("Open With from the tar.gz", 2), folder, env)
        self.assertFalse(self.offered(env))

    def offered(self, env):
        """Whether GLib offers the entry for a Mega Drive ROM."""
        said = subprocess.run(["gio", "mime", "application/x-genesis-rom"], env=env,
                              capture_output=True, text=True, timeout=LIMIT).stdout
        registered = re.search(r"^Registered applications:\n((?:\t.*\n)*)", said, re.M)
        return "rurarove.desktop" in (registered.group(1).split() if registered else [])


class Windows(Examples):
    """The Windows readme's commands for Command Prompt, run by Wine's cmd."""

    @classmethod
    def setUpClass(cls):
        with open(ARGS["readme"], encoding="utf-8") as f:
            cls.text = f.read().replace("\r\n", "\n")
        cls.blocks = plain_blocks(cls.text)

    def setUp(self):
        super().setUp()
        # The program's folder, as unpacked from the zip.
        self.folder = os.path.join(self.top, "rurarove")
        os.mkdir(self.folder)
        shutil.copy(ARGS["program"], self.folder)

    def wine(self, *command, data=b""):
        """Runs a Windows command in the program's folder; gives its output. Wine's failure to
        start it at all is tried once more, as the other Windows tests do."""
        for _ in range(2):
            done = subprocess.run([*ARGS["emulator"], *command], cwd=self.folder, input=data,
                                  capture_output=True, timeout=LIMIT)
            if not wine_could_not_start(done.returncode, done.stdout, done.stderr):
                break
            say_once_more(done.stdout)
        self.assertEqual(done.returncode, 0, done)
        return done.stdout

    def run_in_cmd(self, line, answers):
        """Runs the line as Command Prompt reads it, from a batch file, without echoing it, with
        the answers typed; its output must be the dialogue's."""
        with open(os.path.join(self.folder, "example.bat"), "w", encoding="utf-8") as f:
            f.write(line + "\r\n")
        said = self.wine("cmd", "/q", "/c", "example.bat",
                         data="".join(a + "\r\n" for a in answers).encode())
        self.assertEqual(said.replace(b"\r\n", b"\n"), output())

    def standin(self):
        """The stand-in as the PowerShell lines make it, read from them: an array of zeros of
        their length, the text at their offset, the bytes they set; it must be the image that
        the text describes."""
        made = self.block("A stand-in on Windows")
        size = int(re.search(r"New-Object byte\[\] (\d+)", made).group(1))
        text = re.search(r"= '([^']*)'", made).group(1).encode("ascii")
        at = int(re.search(r"\.CopyTo\(\$b, (\d+)\)", made).group(1))
        data = bytearray(size)
        data[at:at + len(text)] = text
        for where, value in re.findall(r"\$b\[(\d+)\] = 0x([0-9A-Fa-f]{2})", made):
            data[int(where)] = int(value, 16)
        self.assertEqual(bytes(data), bytes(192) + SIGNATURE + bytes(2000))
        return bytes(data)

    def test_the_command_prompt_example(self):
        (line,) = [line.strip() for line in self.block("On Windows").splitlines()
                   if re.search(r'"[A-Z]:\\', line)]
        path = re.search(r'"([A-Z]:\\[^"]*)"', line).group(1)
        where = self.wine("winepath", "-u", path).decode().strip()
        folder = os.path.dirname(where)
        made = []
        while not os.path.isdir(folder):
            made.append(folder)
            folder = os.path.dirname(folder)
        for folder in reversed(made):
            os.mkdir(folder)
            self.addCleanup(os.rmdir, folder)
        with open(where, "wb") as f:
            f.write(make_image())
        self.addCleanup(os.remove, where)
        self.run_in_cmd(line, ["05", "2", ""])
        with open(where, "rb") as f:
            self.assertEqual(f.read(), patched(make_image(), 0x05, 0x02))

    def test_patching_the_stand_in(self):
        section = "Patching the stand-in on Windows"
        (line,) = self.block(section).strip().splitlines()
        told = self.section(section)
        # The six bytes as PowerShell shows them, and before them the two answers to type.
        shown = re.search(r"\b((?:\d+ ){5}\d+)\b", told)
        self.assertIsNotNone(shown, told)
        answers = re.findall(r"\b\d+\b", told[:shown.start()])
        self.assertEqual(len(answers), 2, told)
        image = self.standin()
        standin = os.path.join(self.folder, "standin.bin")
        with open(standin, "wb") as f:
            f.write(image)
        self.run_in_cmd(line, [*answers, ""])
        with open(standin, "rb") as f:
            data = f.read()
        self.assertEqual(" ".join(str(byte) for byte in data[1355:1361]), shown.group(1))
        self.assertEqual(data, patched(image, int(answers[0], 16), int(answers[1], 16)))


def main():
    def describe(parser):
        readers = parser.add_subparsers(dest="reader", required=True, metavar="linux|windows")
        linux = readers.add_parser("linux", help="the Linux readme, from the tar.gz")
        linux.add_argument("program", metavar="PROGRAM", help="the built program")
        linux.add_argument("cpack", metavar="CPACK", help="cpack")
        linux.add_argument("cpack_config", metavar="CPACK_CONFIG",
                           help="the build's CPackConfig.cmake")
        windows = readers.add_parser("windows", help="the Windows readme, under Wine")
        windows.add_argument("readme", metavar="README", help="the built README.txt")
        windows.add_argument("program", metavar="PROGRAM", help="the built program")
        windows.add_argument("emulator", nargs=argparse.REMAINDER, metavar="EMULATOR...",
                             help="the command that runs a Windows program")

    facts, cases = harness.command_line(describe)
    if facts.reader == "windows" and not facts.emulator:
        sys.exit("examples_test.py: the command that runs a Windows program is missing")
    ARGS.update(vars(facts), program=os.path.abspath(facts.program))
    which = {"linux": "Linux", "windows": "Windows"}[facts.reader]
    sys.exit(not harness.run(cases or [which]).wasSuccessful())

if __name__ == "__main__":
    main()
