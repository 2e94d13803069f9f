"""The one wait of the page's tests: a condition polled until it holds, within a time limit that
catches a hang (ten times and more what the step needs, never a measure of speed)."""
import time


def until(what, condition, limit):
    """The condition's first true value; TimeoutError, naming `what`, once `limit` seconds have
    passed without one."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.02)
