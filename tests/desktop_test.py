#!/usr/bin/env python3
"""The program started as a Linux desktop starts it: the desktop entry that the packages install,
unchanged, launched by GLib's launcher (`gio launch ENTRY FILE...`, what GLib's file managers run
for "Open With") under Xvfb, with PATH leading to the built program. GLib opens the terminal
emulator that the entry asks for: xterm, the only one on that PATH. Two ROMs whose paths have
spaces are given, and the entry's `%f` opens one window for each. The answers are typed into
each window as a person types them, through XTEST after giving the window the focus (xterm
ignores events sent to a window). What a window shows is read from xterm itself: a key bound in
the X resources prints its whole text to a file. Each window must show the dialogue exactly,
stay open at the end prompt with both bytes in its file, and close after Enter.

The same two ROMs, typed as Mega Drive ROMs, are then opened by PCManFM as a double-click opens
them (`pcmanfm FILE...`), with the entry installed as the Debian package installs it: PCManFM
starts the terminal of its own preferences, x-terminal-emulator as Debian sets them, here xterm
by that name, with the same checks of each window, its bytes and its closing.

Then what GLib offers the entry for, once it is installed as the Debian package installs it: a
file that GLib types by its header as a Mega Drive ROM, and no file of unknown type.

Needs xvfb-run, xterm, xdotool, gio, pcmanfm, shared-mime-info and update-desktop-database,
from the packages of tools/packages/default.txt. Runs as any user, in a folder of its own under
TMPDIR; for a user who is not root, Xvfb starts only where /tmp/.X11-unix exists and /tmp is
writable, which only root can change: elsewhere the windows' cases skip and say why.

Usage: desktop_test.py [--keep] ENTRY PROGRAM [-- CASES...]
(ENTRY: the desktop entry as it ships; PROGRAM: the built program; the rest as for every suite,
tests/harness.py)
"""
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import typing
import unittest

import harness
from dialogue_cases import ACT_PROMPT, BANNER, ZONE_PROMPT, make_image, output, patched
from harness import STEP_LIMIT as LIMIT
from processes import adopt_orphans, end_children, end_group, processes, running, until

ENTRY = PROGRAM = None  # set from the command line

# The key that has xterm print what its window shows; the program never sees it.
PRINT_KEY = "F12"


def tool(name, package):
    path = shutil.which(name)
    if not path:
        raise RuntimeError("this test needs %s, from Debian's package %s" % (name, package))
    return path


def shown(text):
    """Console text as a window shows it: each line without the blanks at its end, and no empty
    lines at the end."""
    return re.sub(r"\n*$", "", re.sub(r" +\n", "\n", text + "\n"))


def screen_after(*typed):
    """What a window must show once the dialogue has printed `typed` (the program's texts and
    the echo of what was typed, bytes each)."""
    return shown(b"".join(typed).decode())


class Window(typing.NamedTuple):
    """A terminal window that a launcher opened: its X window, its terminal's process, the program's
    process in it, and the file that the program was given."""
    id: str
    terminal: int
    program: int
    rom: str


class DesktopTest(unittest.TestCase):
    """A test with a folder of its own, `top`, removed at the end (harness.case_folder);
    whatever it started, and whatever a launcher left to it, is asked to end at the end, and
    killed once the time is up."""

    def setUp(self):
        self.top = harness.case_folder(self)
        self.addCleanup(end_children, LIMIT)
        self.home = self.folder("home")

    def folder(self, *names):
        path = os.path.join(self.top, *names)
        os.makedirs(path)
        return path

    def until(self, what, condition):
        """condition()'s first true value, asked until the time is up."""
        return until(condition, LIMIT) or self.fail(
            "timed out waiting for %s%s" % (what, self.context()))

    def context(self):
        """What a failure's message adds, to tell why."""
        return ""


class OpenWith(DesktopTest):
    """The entry as GLib launches it for "Open With" on two ROMs, on an X display of its own."""

    def setUp(self):
        super().setUp()
        self.x_env = self.start_display()
        self.screens = self.folder("screens")
        self.said = os.path.join(self.top, "launched.log")
        self.last_screen = None
        # xterm prints into a file of its own, named once it is whole.
        printer = 'PATH=/usr/bin:/bin; f=$(mktemp %s) && cat > "$f" && mv "$f" "$f.txt"' % (
            shlex.quote(os.path.join(self.screens, "screen.XXXXXX")))
        self.resources = os.path.join(self.top, "resources")
        with open(self.resources, "w") as f:
            f.write("XTerm*printerCommand: /bin/sh -c %s\n" % shlex.quote(printer))
            f.write("XTerm*printAttributes: 0\n")
            f.write("XTerm*VT100.translations: #override <Key>%s: "
                    "print-everything(noAttrs, noNewLine)\n" % PRINT_KEY)

    def start_display(self):
        """Starts Xvfb on a display of its own, which only holders of its cookie may use, with
        xvfb-run, as the page's tests start WebKit's: xvfb-run makes the cookie, starts Xvfb on a
        free display, and once it listens runs a command that says the display's name and waits
        until the case ends it. Returns the environment that reaches it."""
        auth = os.path.join(self.top, "Xauthority")
        log = os.path.join(self.top, "Xvfb.log")
        says = '%s getdisplaygeometry >/dev/null && echo "$DISPLAY" && exec sleep infinity' % (
            shlex.quote(tool("xdotool", "xdotool")))
        # -noreset: no reset each time its last client leaves, as each xdotool does before
        # the terminals come (once in 20 runs on two busy cores, a terminal could not open
        # the display).
        xvfb = subprocess.Popen([tool("xvfb-run", "xvfb"), "-a", "-f", auth, "-e", log, "-s",
                                 "-noreset", "sh", "-c", says], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        # Ended first, with all it started: the terminals then lose their display, and end too.
        self.addCleanup(xvfb.stdout.close)
        self.addCleanup(end_group, xvfb, LIMIT)
        ready = select.select([xvfb.stdout], [], [], LIMIT)[0]
        display = xvfb.stdout.readline().decode().strip() if ready else ""
        if not display.startswith(":"):
            with open(log, errors="replace") as f:
                said = display + "\n" + f.read()
            if os.geteuid() != 0:
                if not os.path.isdir("/tmp/.X11-unix"):
                    self.skipTest("Xvfb cannot start for a user who is not root: /tmp/.X11-unix, "
                                  "where it listens, does not exist, and only root may make it")
                if not os.access("/tmp", os.W_OK):
                    self.skipTest("Xvfb cannot start for a user who is not root: /tmp, where it "
                                  "writes its keymap, is writable by root only")
            self.fail("Xvfb did not start:\n" + said)
        return {"DISPLAY": display, "XAUTHORITY": auth}

    def xdotool(self, *args):
        """What xdotool printed, split into words; any failure fails the test."""
        done = subprocess.run([tool("xdotool", "xdotool"), *args], env=self.x_env,
                              capture_output=True, text=True, timeout=LIMIT)
        if done.returncode != 0:
            self.fail("xdotool %s: %s%s" % (" ".join(args), done.stderr, self.context()))
        return done.stdout.split()

    def terminal_windows(self):
        # xdotool's search fails when it finds none.
        return subprocess.run([tool("xdotool", "xdotool"), "search", "--onlyvisible", "--class",
                               "XTerm"], env=self.x_env, capture_output=True, text=True,
                              timeout=LIMIT).stdout.split()

    # The name by which the launcher finds the terminal, and the ROMs' bytes.
    terminal_name = "xterm"
    image = make_image()

    def launch_env(self):
        """A plain environment whose PATH holds only the built program's folder and xterm, under
        the name the launcher looks for, so that it takes xterm whatever other terminals this
        machine has."""
        terminals = self.folder("terminals")
        os.symlink(tool("xterm", "xterm"), os.path.join(terminals, self.terminal_name))
        return dict(self.x_env, PATH=os.pathsep.join([os.path.dirname(PROGRAM), terminals]),
                    HOME=self.home, LANG="C.UTF-8", XENVIRONMENT=self.resources,
                    # No session bus: the launcher tells none of the launch, and starts none.
                    DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.top, "no bus"))

    def run_launcher(self, command, env):
        # Into a file, not a pipe: what the launcher starts keeps it open, and writes there too.
        with open(self.said, "wb") as said:
            done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=said,
                                  stderr=said, timeout=LIMIT)
        self.assertEqual(done.returncode, 0, self.context())

    def launch(self, *files):
        """Runs GLib's launcher on the entry as it ships, with these files, as GLib's file
        managers do."""
        self.run_launcher([tool("gio", "libglib2.0-bin"), "launch", ENTRY, *files],
                          self.launch_env())

    def context(self):
        said = ""
        if os.path.exists(self.said):
            with open(self.said, errors="replace") as f:
                said = "\nThe launcher and what it started said: %r" % f.read()
        return "%s\nThe last window text read: %r" % (said, self.last_screen)

    def opened(self, window):
        """The window that the launcher opened: its terminal must be xterm, running the built program
        with one argument, the file."""
        terminal = int(self.xdotool("getwindowpid", window)[0])
        self.assertEqual(os.path.realpath("/proc/%d/exe" % terminal),
                         os.path.realpath(tool("xterm", "xterm")))

        def started():
            try:
                return [pid for pid, _, parent, _ in processes() if parent == terminal
                        and os.readlink("/proc/%d/exe" % pid) == os.path.realpath(PROGRAM)]
            except FileNotFoundError:  # gone meanwhile
                return []

        program, *others = self.until("the program in the window", started)
        self.assertEqual(others, [])
        with open("/proc/%d/cmdline" % program, "rb") as f:
            name, *args = f.read().split(b"\0")[:-1]
        self.assertEqual(name, b"rurarove")
        self.assertEqual(len(args), 1, args)
        return Window(window, terminal, program, os.fsdecode(args[0]))

    def focus(self, window):
        if not running(window.terminal):
            self.fail("the window closed" + self.context())
        self.xdotool("windowfocus", "--sync", window.id)

    def screen(self, window):
        """What the window shows now, as its xterm prints it."""
        self.focus(window)
        self.xdotool("key", PRINT_KEY)

        def printed():
            if not running(window.terminal):
                self.fail("the window closed" + self.context())
            return [name for name in os.listdir(self.screens) if name.endswith(".txt")]

        names = self.until("the window's text", printed)
        self.assertEqual(len(names), 1, names)
        path = os.path.join(self.screens, names[0])
        with open(path, encoding="utf-8") as f:
            text = f.read()
        os.remove(path)
        self.last_screen = shown(text)
        return self.last_screen

    def wait_for_screen(self, window, expected):
        """Waits until the window shows exactly `expected`."""
        self.until("the window to show %r" % expected, lambda: self.screen(window) == expected)

    def type_line(self, window, text):
        """Types the text into the window, and Enter."""
        self.focus(window)
        if text:
            self.xdotool("type", "--delay", "20", text)
        self.xdotool("key", "Return")

    def test_open_with_two_roms(self):
        roms = self.folder("my ROMs")
        image = self.image
        answers = {os.path.join(roms, "sonic 2 autodemo.bin"): (b"05", b"2", 0x05, 0x02),
                   os.path.join(roms, "a second copy.bin"): (b"1a", b"0x3", 0x1A, 0x03)}
        for rom in answers:
            with open(rom, "wb") as f:
                f.write(image)
        self.launch(*answers)

        windows = [self.opened(window) for window in self.until(
            "a window for each ROM",
            lambda: len(self.terminal_windows()) == len(answers) and self.terminal_windows())]
        self.assertEqual(sorted(window.rom for window in windows), sorted(answers))
        for window in windows:
            self.wait_for_screen(window, screen_after(BANNER, ZONE_PROMPT))

        # One window after the other, the other one waiting meanwhile.
        for window in windows:
            zone, act, zone_byte, act_byte = answers[window.rom]
            self.type_line(window, zone.decode())
            self.wait_for_screen(window, screen_after(BANNER, ZONE_PROMPT, zone, b"\n",
                                                      ACT_PROMPT))
            self.type_line(window, act.decode())
            at_end = screen_after(output(echoes=(zone + b"\n", act + b"\n")))
            self.wait_for_screen(window, at_end)
            with open(window.rom, "rb") as f:
                self.assertEqual(f.read(), patched(image, zone_byte, act_byte))
            # Still there, and still waiting, once the bytes were looked at.
            self.assertEqual(self.screen(window), at_end)
            self.assertTrue(running(window.program))

            self.type_line(window, "")
            self.until("the window to close", lambda: not running(window.terminal))
            self.until("the program to end", lambda: not running(window.program))
            self.assertNotIn(window.id, self.terminal_windows())
            with open(window.rom, "rb") as f:
                self.assertEqual(f.read(), patched(image, zone_byte, act_byte))
        self.assertEqual(self.terminal_windows(), [])


def installed(top, env):
    """The entry installed where the Debian package puts it, in a data folder `top`/share of its
    own, with the MIME cache made as the package's trigger makes it; `env` then finds it there."""
    applications = os.path.join(top, "share", "applications")
    os.makedirs(applications)
    shutil.copy(ENTRY, os.path.join(applications, "rurarove.desktop"))
    subprocess.run([tool("update-desktop-database", "desktop-file-utils"), applications],
                   check=True, timeout=LIMIT)
    return dict(env, XDG_DATA_DIRS=os.pathsep.join([os.path.join(top, "share"), "/usr/share"]),
                XDG_DATA_HOME=os.path.join(env["HOME"], ".local", "share"),
                XDG_CONFIG_HOME=os.path.join(env["HOME"], ".config"))


def mega_drive_rom():
    """The stand-in image with a Mega Drive ROM's header, which the desktop types by."""
    rom = bytearray(make_image())
    rom[0x100:0x110] = b"SEGA MEGA DRIVE "
    return bytes(rom)


class PCManFM(OpenWith):
    """The same two ROMs opened by PCManFM, Raspberry Pi OS's file manager, as a double-click
    opens them (`pcmanfm FILE...`): it opens each in the terminal that its preferences name, as
    Debian ships them x-terminal-emulator, here xterm under that name. It takes the entry by the
    ROMs' type, as installed by the Debian package."""

    terminal_name = "x-terminal-emulator"
    image = mega_drive_rom()

    def launch(self, *files):
        self.run_launcher([tool("pcmanfm", "pcmanfm"), *files],
                          installed(self.top, self.launch_env()))


class OfferedFor(DesktopTest):
    """What GLib offers the entry for, installed where the Debian package puts it, in a data
    folder of its own, with the MIME cache made as the package's trigger makes it."""

    def test_offered_for_the_rom_alone(self):
        # GLib leaves out an entry whose program is not on PATH.
        env = installed(self.top, dict(PATH=os.path.dirname(PROGRAM), HOME=self.home,
                                       LANG="C.UTF-8",
                                       XDG_CONFIG_DIRS=os.path.join(self.top, "xdg")))
        gio = tool("gio", "libglib2.0-bin")

        for name, data, kind, offered in (
                ("with a header.bin", mega_drive_rom(), "application/x-genesis-rom", True),
                ("without one.bin", make_image(), "application/octet-stream", False)):
            with self.subTest(name):
                path = os.path.join(self.top, name)
                with open(path, "wb") as f:
                    f.write(data)
                said = subprocess.run([gio, "info", "-a", "standard::content-type", path],
                                      env=env, capture_output=True, text=True, check=True,
                                      timeout=LIMIT).stdout
                self.assertIn("standard::content-type: %s\n" % kind, said)
                said = subprocess.run([gio, "mime", kind], env=env, capture_output=True,
                                      text=True, check=True, timeout=LIMIT).stdout
                registered = re.search(r"^Registered applications:\n((?:\t.*\n)*)", said, re.M)
                apps = registered.group(1).split() if registered else []
                self.assertEqual("rurarove.desktop" in apps, offered, said)
                if not offered:
                    self.assertNotIn("rurarove.desktop", said)


def main():
    global ENTRY, PROGRAM

    def describe(parser):
        parser.add_argument("entry", metavar="ENTRY", help="the desktop entry as it ships")
        parser.add_argument("program", metavar="PROGRAM", help="the built program")

    facts, cases = harness.command_line(describe)
    ENTRY, PROGRAM = os.path.abspath(facts.entry), os.path.abspath(facts.program)
    # The terminals that a launcher starts are left to this process, not to init, so that
    # each test ends and reaps them.
    adopt_orphans()
    sys.exit(not harness.run(cases).wasSuccessful())


if __name__ == "__main__":
    main()
