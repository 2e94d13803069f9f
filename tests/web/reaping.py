"""The browsers' processes, ended and reaped: a browser started in a session of its own is ended
with everything it started there, and what the browsers orphan is handed to the test process,
which ends and reaps it once they have quit, so that no process is left behind."""
import ctypes
import os
import signal
import subprocess

from processes import until


def processes():
    """Each process's id, state, parent and session."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                state, parent, group, session = f.read().rpartition(")")[2].split()[:4]
        except OSError:  # gone meanwhile
            continue
        yield int(pid), state, int(parent), int(session)


def in_session(session):
    """The processes of a session that have not ended."""
    return [pid for pid, state, parent, its in processes() if its == session and state != "Z"]


def adopt_orphans():
    """Has the processes that the browsers leave behind when their parent ends handed to this
    process (Linux's child subreaper) rather than to init, which a container may not even have:
    end_orphans() then ends and reaps them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def end_orphans():
    """Ends and reaps every process left to this one, once the browsers have quit."""
    while True:
        for pid, state, parent, session in processes():
            if parent == os.getpid() and state != "Z":
                os.kill(pid, signal.SIGKILL)
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:  # none is left
            return


def end_group(process, limit):
    """Ends a process started in a session of its own, and everything it started there (Xvfb,
    the driver, the browser's own processes), however far it got; returns once none is left."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(limit)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    until(lambda: not in_session(process.pid), limit, 0.02,
          "the end of every process of the browser")
