#!/usr/bin/env python3
"""The dialogue typed a line at a time, as a person types it, watching what the program does in
between: on pipes, each prompt waits for a line of its own with the file as the answers so far
left it and the same descriptors open, and the end prompt for a fresh Enter, the file closed by
then; on a pseudo-terminal (a Windows console under Wine), the dialogue as the terminal shows
it, the messages kept on screen at an end of input, a console that sends nothing but ends of
input let go after a bounded number of them, and the run ended when the terminal closes.

Run alone: python3 tests/console_typing_test.py build/default/rurarove
(the options for the other builds, and how to choose cases: tests/console_harness.py)
"""
import os
import subprocess

from console_harness import (PROGRAM, ProgramTest, console_text, descriptors, main, needs_posix,
                             read_file, retried_when_wine_could_not_start, write_file)
from dialogue_cases import ACT_PROMPT, BANNER, END, NO_HEX, ZONE_PROMPT, output, patched


def runs_in_wow64(program):
    """Whether `program` is a 32-bit Windows program, which Wine runs in its wow64 mode: its PE
    header names the i386 machine."""
    with open(program, "rb") as f:
        head = f.read(4096)
    at = int.from_bytes(head[0x3C:0x40], "little")
    return head[at:at + 6] == b"PE\0\0\x4c\x01"


class Typing(ProgramTest):
    def setUp(self):
        super().setUp()
        write_file(self.image, self.before)

    @retried_when_wine_could_not_start
    def test_pipe_waits_for_each_line_and_a_fresh_enter(self):
        # Each prompt finds the same descriptors open: the image's and those the program had
        # before it (its console; an emulator's own, Wine's too, whose process is the Windows
        # program's and holds a descriptor for each file it has open): every other one it
        # opened to sync or read back a byte is closed by then. At the end prompt the image's
        # is closed too.
        seen = not (PROGRAM.windows and runs_in_wow64(PROGRAM.command[-1]))
        with self.subTest("the descriptors open at each prompt"):
            if not seen:
                self.skipTest("Wine runs a 32-bit Windows program in its wow64 mode, whose "
                              "process holds no descriptor for the program's files")

        def open_now():
            return descriptors(process.pid) if seen else None

        with self.piped(self.image) as process:
            out = self.read_until(process.stdout.fileno(), BANNER + ZONE_PROMPT, b"")
            held = open_now()
            if seen:
                self.assertIn(self.image, held.values())
            self.type_text(process, b"12 34\n")
            # The 34 must not answer the act prompt: it waits for a line of its own.
            out = self.read_until(process.stdout.fileno(), ACT_PROMPT, out)
            self.assert_still_waiting(process)
            self.assertEqual(read_file(self.image), patched(self.before, 0x12))
            if seen:
                self.assertEqual(open_now(), held)
            self.type_text(process, b"56 and the rest\n")
            out = self.read_until(process.stdout.fileno(), END, out)
            # Neither the rest of the act line nor its line end ends the run, and the file is
            # closed by now.
            self.assert_still_waiting(process)
            self.assertEqual(read_file(self.image), patched(self.before, 0x12, 0x56))
            if seen:
                self.assertEqual(open_now(), {fd: target for fd, target in held.items()
                                              if target != self.image})
            self.type_text(process, b"\n")
            self.assertEqual(process.wait(PROGRAM.run_limit), 0)
            self.assertEqual(console_text(out + process.stdout.read()), output())
            self.assertEqual(process.stderr.read(), b"")

    def test_pseudo_terminal_as_a_person_types(self):
        needs_posix(self)
        with self.on_terminal(self.image, stderr=subprocess.PIPE) as (process, master):
            seen = self.read_until(master, ZONE_PROMPT, b"")
            os.write(master, b"0x1F\r")  # Enter on a terminal sends CR
            seen = self.read_until(master, ACT_PROMPT, seen)
            os.write(master, b"2\r")
            # The terminal sends each line end as CR LF.
            seen = self.read_until(master, END.replace(b"\n", b"\r\n"), seen)
            self.assert_still_waiting(process)
            os.write(master, b"ignored\r")
            self.assertEqual(process.wait(PROGRAM.run_limit), 0)
            # Output as the terminal shows it, echo of the typing included.
            self.assertEqual(seen.replace(b"\r\n", b"\n"), output(echoes=(b"0x1F\n", b"2\n")))
            self.assertEqual(process.stderr.read(), b"")
            self.assertEqual(read_file(self.image), patched(self.before, 0x1F, 0x02))

    @retried_when_wine_could_not_start
    def test_console_end_of_input_keeps_the_messages_on_screen(self):
        # Ctrl-D on a terminal, Ctrl-Z then Enter in a Windows console.
        end_of_input = b"\x1a\r" if PROGRAM.windows else b"\x04"
        with self.on_terminal(self.image) as (process, master):
            seen = self.read_until(master, BANNER + ZONE_PROMPT, b"", screen=True)
            os.write(master, end_of_input)
            seen = self.read_until(master, NO_HEX + END, seen, screen=True)
            self.assert_still_waiting(process, 2 if PROGRAM.windows else 0.3)
            if not PROGRAM.windows:
                # On a terminal, a person's further ends of input do not end it.
                os.write(master, end_of_input * 5)
                self.assert_still_waiting(process)
            os.write(master, b"\r")
            self.assertEqual(process.wait(PROGRAM.run_limit), 0)
            self.assertEqual(read_file(self.image), self.before)

    def test_a_terminal_that_only_ends_input_cannot_hold_the_run(self):
        # A console that answers nothing but end of input, however often it is asked: the
        # wait gives up after a bounded number of them, far more than a person presses.
        needs_posix(self)
        with self.on_terminal(self.image) as (process, master):
            self.read_until(master, BANNER + ZONE_PROMPT, b"", screen=True)
            os.write(master, b"\x04" * 1000)
            self.assertEqual(process.wait(PROGRAM.run_limit), 0)
            self.assertEqual(read_file(self.image), self.before)

    @retried_when_wine_could_not_start
    def test_terminal_closing_at_the_final_wait_ends_the_run(self):
        with self.on_terminal(self.image) as (process, master):
            seen = self.read_until(master, ZONE_PROMPT, b"", screen=True)
            os.write(master, b"05\r")
            seen = self.read_until(master, ACT_PROMPT, seen, screen=True)
            os.write(master, b"2\r")
            self.read_until(master, END, seen, screen=True)
            self.assert_still_waiting(process)
            os.close(master)
            self.assertEqual(process.wait(PROGRAM.run_limit), 0)
            self.assertEqual(read_file(self.image), patched(self.before, 0x05, 0x02))


if __name__ == "__main__":
    main()
