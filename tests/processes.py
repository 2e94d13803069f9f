"""Starting, waiting on and ending the programs a test runs, for the console, desktop and page
tests alike: no program outlives the part of the test that started it, and no wait
outlasts its limit. What a started program leaves behind when its parent ends (a launcher's
terminal, a browser's helpers) is handed to the test process (adopt_orphans), which ends and
reaps it (end_children)."""
import contextlib
import ctypes
import os
import signal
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


def processes():
    """Each process's id, state, parent and session, as /proc has them now."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                state, parent, _, session = f.read().rpartition(")")[2].split()[:4]
        except OSError:  # gone meanwhile
            continue
        yield int(pid), state, int(parent), int(session)


def running(pid):
    """Whether the process `pid` is there and has not ended."""
    return any(its == pid and state != "Z" for its, state, _, _ in processes())


def adopt_orphans():
    """Has the processes that this process's descendants leave behind when their parent ends
    handed to this process (Linux's child subreaper) rather than to init, which a container may
    not even have: end_children() then ends and reaps them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def end_children(grace):
    """Ends every child of this process, those left to it too, and reaps them: asked to end
    (SIGTERM) for `grace` seconds, then killed."""
    deadline = time.monotonic() + grace
    while True:
        how = signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL
        for pid, state, parent, _ in processes():
            if parent == os.getpid() and state != "Z":
                with contextlib.suppress(ProcessLookupError):  # ended meanwhile
                    os.kill(pid, how)
        try:
            while os.waitpid(-1, os.WNOHANG)[0]:
                pass
        except ChildProcessError:  # none is left
            return
        time.sleep(0.02)


def in_session(session):
    """The processes of a session that have not ended."""
    return [pid for pid, state, _, its in processes() if its == session and state != "Z"]


def end_group(process, limit):
    """Ends a process started in a session of its own, and everything it started there (a
    virtual X server, a driver, a browser's own processes), however far it got: each is asked
    to end, and killed once `limit` seconds are up (an X server asked to end removes its lock
    file, which a kill leaves behind); returns once none is left."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    if not until(lambda: process.poll() is not None and not in_session(process.pid), limit,
                 0.02):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    until(lambda: not in_session(process.pid), limit, 0.02,
          "the end of every process of " + os.path.basename(str(process.args[0])))
