#!/usr/bin/env python3
"""Runs a command that needs this machine's kernel to run 32-bit x86 code, as Wine's wow64 mode
does for the 32-bit Windows program. Some kernels are built or booted without it, and no test
can create it: there the command is not started at all, so nothing is fetched for it either; the
reason is printed instead, and the exit status is harness.SKIPPED, which CTest takes as a skip.

Whether the kernel runs such code is found out each time, by running a tiny 32-bit program. An
environment variable RURAROVE_RUNS_X86_32 of "yes" or "no" answers in its place, to take either
path on any machine.

Usage: needs_x86_32.py COMMAND...
"""
import errno
import os
import subprocess
import sys
import tempfile

from harness import SKIPPED, wrapped_command

REASON = "this machine's kernel runs no 32-bit x86 code"
# Exits with 42 through the 32-bit system call gate: only a kernel that runs 32-bit code gives
# that status.
PROBE = b".globl _start\n_start:\n  movl $1, %eax\n  movl $42, %ebx\n  int $0x80\n"


def kernel_runs_x86_32():
    with tempfile.TemporaryDirectory() as work:
        probe = os.path.join(work, "probe")
        subprocess.run(["as", "--32", "-o", probe + ".o"], input=PROBE, check=True)
        subprocess.run(["ld", "-m", "elf_i386", "-o", probe, probe + ".o"], check=True)
        try:
            return subprocess.run([probe], check=False).returncode == 42
        except OSError as error:
            # A kernel without it refuses the program's format; any other failure to start
            # it says nothing about the kernel, and must not pass for a skip.
            if error.errno != errno.ENOEXEC:
                raise
            return False


def runs_x86_32():
    said = os.environ.get("RURAROVE_RUNS_X86_32", "")
    if said in ("yes", "no"):
        return said == "yes"
    if said:
        sys.exit("RURAROVE_RUNS_X86_32 must be yes or no, not %r" % said)
    return kernel_runs_x86_32()


def main():
    command = wrapped_command(__doc__)
    if not runs_x86_32():
        print("skipped:", REASON)
        return SKIPPED
    os.execvp(command[0], command)


if __name__ == "__main__":
    sys.exit(main())
