"""Starting, waiting on and ending the programs a test runs, for the console, desktop and page
tests alike: no program outlives the part of the test that started it, and no wait
outlasts its limit."""
import contextlib
import subprocess
import time


def until(condition, limit, pause=0.05, what=None):
    """condition()'s first true value, asked every `pause` seconds; once `limit` seconds are
    up, its last answer, which is false, or, where `what` names what is waited for,
    TimeoutError saying so. The limit catches a hang: ten times and more what the step needs,
    never a measure of speed."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            if not value and what is not None:
                raise TimeoutError("timed out waiting for " + what)
            return value
        time.sleep(pause)


@contextlib.contextmanager
def started(command, **popen):
    """`command` started by subprocess.Popen with the arguments `popen`, for the body of a with
    statement; at its end, killed if it still runs, reaped, and its pipes closed."""
    process = subprocess.Popen(command, **popen)
    try:
        yield process
    finally:
        process.kill()
        process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()
