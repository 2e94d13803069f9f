#!/usr/bin/env python3
"""Runs a Windows program under Wine and passes on its output and exit status. Wine now and
then fails to start a program at all (its experimental wow64 mode more often): it then prints
"ShellExecuteEx failed" on standard output, nothing on standard error, and exits with 1. Such a
start, and only such a start, is tried once more, and the test's log says so; any other failure
fails at once.

Usage: wine_start.py COMMAND...   (COMMAND: the emulator and the program, with its arguments)
"""
import subprocess
import sys

WINE_START_FAILURE = b"ShellExecuteEx failed"


def wine_could_not_start(status, out, err):
    """Whether a run's result is Wine's own failure to start the program: the program itself
    never exits with 1 and never prints that."""
    return status == 1 and WINE_START_FAILURE in (out or b"") and not err


def say_once_more(out):
    sys.stderr.write("Wine could not start the program (%s); starting it once more\n"
                     % out.decode(errors="replace").strip())
    sys.stderr.flush()


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    done = subprocess.run(command, capture_output=True, check=False)
    if wine_could_not_start(done.returncode, done.stdout, done.stderr):
        say_once_more(done.stdout)
        done = subprocess.run(command, capture_output=True, check=False)
    sys.stdout.buffer.write(done.stdout)
    sys.stderr.buffer.write(done.stderr)
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
