#!/usr/bin/env python3
"""Runs a Windows program under Wine and passes on its output and exit status. Wine now and
then fails to start a program at all, more often on a busy machine (and in its experimental
wow64 mode): it then prints "ShellExecuteEx failed" on standard output, nothing on standard
error, and exits with 1; or the program never runs and standard output gets nothing at all.
Such a start, and only such a start, is tried once more, and the test's log says so; any other
failure fails at once, and so does a second failure to start.

Usage: wine_start.py COMMAND...   (COMMAND: the emulator and the program, with its arguments)
"""
import subprocess
import sys

from harness import wrapped_command

WINE_START_FAILURE = b"ShellExecuteEx failed"


def wine_could_not_start(status, out, err):
    """What Wine did instead of starting the program, or None where the program ran. The
    programs tested here print before anything else they do (the console program its banner,
    the unit tests their header), so a standard output that got not one byte means the program
    never ran: a program that crashes, even before its first word, shows Wine's report of the
    crash there, and one that ends without a word fails its second start too. Where its
    standard output is not seen (`out` None), exit status 1 with nothing on standard error is
    the sign: the program itself exits with 0 on every path."""
    said = "standard error %r" % err[-300:] if err else "nothing on standard error"
    if out is None:
        if status == 1 and not err:
            return "exit status 1, " + said
    elif out == b"":
        return "nothing on standard output, exit status %d, %s" % (status, said)
    elif status == 1 and WINE_START_FAILURE in out and not err:
        return out.decode(errors="replace").strip()
    return None


def say_once_more(what, started="the program"):
    sys.stderr.write("Wine could not start %s (%s); starting it once more\n" % (started, what))
    sys.stderr.flush()


def main():
    command = wrapped_command(__doc__)
    done = subprocess.run(command, capture_output=True, check=False)
    failed = wine_could_not_start(done.returncode, done.stdout, done.stderr)
    if failed:
        say_once_more(failed)
        done = subprocess.run(command, capture_output=True, check=False)
        failed = wine_could_not_start(done.returncode, done.stdout, done.stderr)
    sys.stdout.buffer.write(done.stdout)
    sys.stderr.buffer.write(done.stderr)
    if failed:  # even where Wine's status was 0: the program never ran
        sys.stderr.write("Wine could not start the program a second time (%s)\n" % failed)
        return done.returncode or 1
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
