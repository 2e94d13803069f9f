"""The browsers' processes, ended and reaped: a browser started in a session of its own is ended
with everything it started there (end_group), and what the browsers orphan is handed to the test
process, which ends and reaps it once they have quit (run.py), so that no process is left
behind. Both are tests/processes.py's, for every test that starts programs."""
from processes import end_group

__all__ = ["end_group"]
