"""A worker process ends as soon as its server does, however the server ends: Ctrl-C, a
kill, a closed terminal or a crash.

The server holds the write end of a pipe for each worker and never writes to it. The
worker asks the kernel for SIGIO on its read end. When the last write end closes (the
kernel closes it when the server's process ends, and the server closes it to stop the
worker), the kernel sends SIGIO. Its default action ends the process at once, even in
the middle of native work that never returns to the interpreter, so no thread of the
worker has to watch for it. Linux only, as the lab is.
"""
import fcntl
import os
import select
import signal
import subprocess

VARIABLE = "VARNEL_LAB_LIFELINE"  # the read end's descriptor, for the worker


def start(command, **options):
    """Starts command as a worker tied to this process: (its Popen, the lifeline's write end)."""
    read, write = os.pipe()  # neither inheritable: no other child holds this line
    try:
        proc = subprocess.Popen(command, pass_fds=(read,), env={**os.environ, VARIABLE: str(read)}, **options)
    except BaseException:
        os.close(write)
        raise
    finally:
        os.close(read)
    return proc, write


def hold():
    """In the worker: end this process when the server's end of the line closes."""
    fd = os.environ.pop(VARIABLE, None)
    if fd is None:
        return  # run by hand, with no server
    fd = int(fd)
    signal.signal(signal.SIGIO, signal.SIG_DFL)  # a parent's "ignore" would have come through exec
    fcntl.fcntl(fd, fcntl.F_SETOWN, os.getpid())
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_ASYNC)
    if select.select([fd], [], [], 0)[0]:  # the server ended before the line was held
        os.kill(os.getpid(), signal.SIGIO)
