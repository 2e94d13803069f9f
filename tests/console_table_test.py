#!/usr/bin/env python3
"""Whole dialogues, the program run as its users' shells and scripts run it: the table of
tests/dialogue_cases.py, each case in a folder of its own with standard input from a pipe and
from a file where it allows both, with standard streams closed, with a console output whose
every write fails and under resource limits (a file-size limit; an address-space limit for
lines far longer than it), checking the exact console bytes, the exact file bytes after the
run, an empty standard error, exit status 0, and that nothing is made beside the image. Then a
start with no argument at all, not even the program's own name.

Run alone: python3 tests/console_table_test.py build/default/rurarove
(the options for the other builds, and how to choose cases: tests/console_harness.py)
"""
import contextlib
import ctypes
import os
import resource
import subprocess
import tempfile

from console_harness import PROGRAM, ProgramTest, main, needs_posix, read_file, write_file
from dialogue_cases import MEMORY_LIMIT, USAGE, Feed, dialogue_table, make_image, output
from processes import started


@contextlib.contextmanager
def started_with_no_arguments(command, **popen):
    """`command`, an x86-64 program, started with an empty argument vector, as a kernel before
    Linux 5.18 starts it: the count 0, the null that ends the vector, then the environment
    (later kernels give it one empty argument instead). It is started with its name alone,
    stopped (traced) before its first instruction, and its stack moved on by two words, which
    keeps it aligned: the null after the name is then the count, and the first environment
    string, made null, ends the vector; the rest of the environment follows. For the body of a
    with statement, as processes.started gives it."""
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

    with started(command, preexec_fn=lambda: libc.ptrace(traceme, 0, None, None),
                 **popen) as process:
        _, status = os.waitpid(process.pid, 0)  # stopped as its program is loaded
        if not os.WIFSTOPPED(status):
            raise OSError("the program did not stop at its start")
        top = ptrace(peekuser, stack_pointer)
        if [ptrace(peekdata, top + i * word) == 0 for i in range(3)] != [False, False, True]:
            raise OSError("the program did not start with its name alone")
        ptrace(pokedata, top + 3 * word, 0)
        ptrace(pokeuser, stack_pointer, top + 2 * word)
        ptrace(detach, None)
        yield process


class Table(ProgramTest):
    def test_dialogue_table(self):
        table = dialogue_table(address_limit=PROGRAM.address_limit)
        with self.subTest("huge lines under an address-space limit"):
            if PROGRAM.address_limit is None:
                self.skipTest(PROGRAM.no_limit_because)
            # Lines longer than the memory the program itself may have run under its limit:
            # their runs below pass only if it never holds one whole.
            bounded = [case.name for case in table
                       if (resource.RLIMIT_AS, PROGRAM.address_limit) in case.limits and
                       isinstance(case.typed, Feed) and
                       sum(len(piece) * times for piece, times in case.typed.runs) > MEMORY_LIMIT]
            self.assertTrue(bounded, "no line longer than the program's memory runs under it")
        for case in table:
            if case.posix and PROGRAM.windows:
                continue
            for stdin in case.stdin:
                for run in range(case.runs):
                    with self.subTest(case.name, stdin=stdin, run=run):
                        work = tempfile.mkdtemp(dir=self.top)
                        file_name = case.args[0] if case.args else "image.bin"
                        path = os.path.join(work, file_name)
                        if case.before is not None:
                            write_file(path, case.before)
                        done = self.run_dialogue(case.args, case.typed, work, stdin,
                                                 case.console, case.closed, case.limits)
                        if case.output is not None:
                            self.assertEqual(done.stdout, case.output)
                        if 2 not in case.closed:
                            self.assertEqual(done.stderr, b"")
                        self.assertEqual(done.returncode, 0)
                        self.assertEqual(read_file(path), case.after)
                        # Nothing is ever created beside the image.
                        self.assertEqual(os.listdir(work),
                                         [file_name] if case.before is not None else [])

    def test_started_with_an_empty_argument_vector(self):
        # A program started with no argument at all, not even its own name (argc 0), finds its
        # environment where an argument would be. The first environment string names an image
        # here: it must not be taken for a path.
        needs_posix(self)
        if PROGRAM.emulated:
            self.skipTest("the emulator makes the program's argument vector itself, never empty")
        if os.uname().machine != "x86_64":
            self.skipTest("the program's start is rewritten for x86-64 only")
        work = tempfile.mkdtemp(dir=self.top)
        image = os.path.join(work, "IMAGE=image.bin")
        write_file(image, make_image())
        # The first environment string goes; the second then follows the empty vector.
        with started_with_no_arguments(PROGRAM.command, cwd=work,
                                       env={"GONE": "", "IMAGE": "image.bin"},
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE) as process:
            out, err = process.communicate(b"05\n2\n\n", timeout=PROGRAM.run_limit)
        self.assertEqual(out, output(asked=0, told=USAGE))
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(read_file(image), make_image())


if __name__ == "__main__":
    main()
