"""Starting, waiting on and ending the programs a test runs, for the console tests and the
desktop test alike: no program outlives the part of the test that started it, and no wait
outlasts its limit."""
import contextlib
import subprocess
import time


def until(condition, limit, pause=0.05):
    """condition()'s first true value, asked every `pause` seconds; once `limit` seconds are
    up, its last answer, which is false."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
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
