"""Clears what faketime wrappers that were killed outright left behind.

The faketime wrapper names its semaphore and shared memory after its own process id
(/dev/shm/sem.faketime_sem_PID, /dev/shm/faketime_shm_PID) and refuses to start where
they exist ("faketime: sem_open: File exists"). A wrapper killed outright (SIGKILL, a
suite stopped) leaves them behind, and a later wrapper given the same process id would
fail. Those of processes that no longer run are removed; run as a program, it clears
them once (scripts/test.sh, before the suites).
"""

import os
import re
import sys

SHM = "/dev/shm"
NAME = re.compile(r"(?:sem\.)?faketime_(?:sem|shm)_(\d+)")


def clear():
    try:
        names = os.listdir(SHM)
    except OSError:
        return 0
    cleared = 0
    for name in names:
        m = NAME.fullmatch(name)
        if not m or os.path.isdir(f"/proc/{m.group(1)}"):
            continue
        try:
            os.unlink(os.path.join(SHM, name))
            cleared += 1
        except OSError:
            pass
    return cleared


def prefix(when):
    """The command prefix that starts a program with its clock at `when`, running on."""
    clear()
    return ["faketime", when]


if __name__ == "__main__":
    n = clear()
    if n:
        print(f"cleared {n} semaphores and shared memory of ended faketime wrappers", file=sys.stderr)
