"""How every Python suite of the tests is run, the console's, the desktop's, the page's and the
helpers' alike: its command line, the time any one step may take, the status that tells CTest a
suite was skipped, and the folder each case works in.

A suite's command line is the build's facts that it tests (the program, the page, the desktop
entry...), each suite's own, then, after `--`, what unittest takes to choose cases (`-k` and a
part of a name, or a class or a method's name), all of them if none:

    python3 tests/SUITE.py [--keep] FACTS... [-- CASES...]

--keep: a failed case's folder is left in place, and named at the end of the run, for a look at
what the case left there; the other cases' folders are removed as always.

A wrapper that runs a command for a test (needs_x86_32.py, wine_start.py) takes that command,
whole, after its own name: `WRAPPER COMMAND...`.
"""
import argparse
import os
import shutil
import sys
import tempfile
import unittest

# Seconds any one step of a test may take: a run of the program, a wait for a window or for
# what a page shows, a command of a text. It catches a hang, ten times and more what the slowest
# such step needs on an idle machine with 2 cores (a 256 MiB line through the program's pipe,
# about 1.5 s; the page's slowest step in an idle browser; GLib's windows, a tenth of a second),
# so that a busy machine never fails a step that works.
STEP_LIMIT = 30
# A step that starts what takes seconds to start: a program under Wine (about a second, its
# console a few more) or qemu (a line of hundreds of megabytes in about five seconds), a browser
# (the slowest, Firefox), cpack, or a tool that lists or builds beside the test.
SLOW_STEP_LIMIT = 2 * STEP_LIMIT
# The exit status by which a test tells CTest that it was skipped, having said why: the
# SKIP_RETURN_CODE that tests/CMakeLists.txt reads from here.
SKIPPED = 77

KEPT = {"keep": False, "folders": []}  # --keep, and then each case's id and folder


def command_line(describe, doc=None):
    """The facts of this run's command line, as `describe(parser)` adds them to an argparse
    parser, and the cases chosen after `--`: (facts, cases). `doc`: the help's text, the started
    file's docstring if none."""
    args = sys.argv[1:]
    cases = []
    if "--" in args:
        args, cases = args[:args.index("--")], args[args.index("--") + 1:]
    parser = argparse.ArgumentParser(
        prog=os.path.basename(sys.argv[0]), formatter_class=argparse.RawDescriptionHelpFormatter,
        description=sys.modules["__main__"].__doc__ if doc is None else doc,
        epilog="-- CASES...: unittest's choice of cases, all of them if none (tests/harness.py)")
    parser.add_argument("--keep", action="store_true",
                        help="leave a failed case's folder in place, and name it at the end")
    describe(parser)
    facts = parser.parse_args(args)
    KEPT["keep"] = facts.keep
    return facts, cases


def wrapped_command(doc):
    """The command that a wrapper of tests runs (needs_x86_32.py, wine_start.py): all that
    follows the wrapper's own name, as argparse takes it. `doc`: the help's text."""
    parser = argparse.ArgumentParser(formatter_class=argparse.RawDescriptionHelpFormatter,
                                     description=doc)
    parser.add_argument("command", nargs=argparse.REMAINDER, metavar="COMMAND...",
                        help="the command, with its arguments")
    command = parser.parse_args().command
    if not command:
        parser.error("the command to run is missing")
    return command


def case_folder(case):
    """A new folder for the case `case` (a unittest.TestCase), in TMPDIR; removed at the end of
    the case, or, with --keep, at the end of the run unless the case failed."""
    folder = tempfile.mkdtemp(prefix="rurarove-")
    if KEPT["keep"]:
        KEPT["folders"].append((case.id(), folder))
    else:
        case.addCleanup(remove, folder)
    return folder


def remove(folder):
    """Removes a folder and everything in it, a file or folder a case made unwritable too."""
    def writable_again(function, path, _):
        os.chmod(os.path.dirname(path), 0o700)
        if os.path.isdir(path) and not os.path.islink(path):
            os.chmod(path, 0o700)
        function(path)

    shutil.rmtree(folder, onerror=writable_again)


def run(cases):
    """Runs the cases of the started file that `cases` chooses, as unittest's command line
    chooses them, each named as it runs; then, with --keep, names each failed case's folder and
    removes the others. Returns unittest's result."""
    result = unittest.main(module="__main__", argv=sys.argv[:1] + cases, verbosity=2,
                           exit=False).result
    failed = {getattr(case, "test_case", case).id() for case, _ in result.failures + result.errors}
    for case, folder in KEPT["folders"]:
        if case in failed:
            print("kept the folder of %s: %s" % (case, folder), file=sys.stderr)
        else:
            remove(folder)
    return result


def keep_if_failed(result, folder, what):
    """Whether `folder`, what the run as a whole worked in, is to be left in place: with --keep,
    where a case failed; then it is named."""
    if KEPT["keep"] and not result.wasSuccessful():
        print("kept %s: %s" % (what, folder), file=sys.stderr)
        return True
    return False

