"""Helpers of the Python process-level tests: run a command, wait for a line of a
process's output (an event, not a fixed sleep), pick a free port, stop processes."""
import re
import shlex
import socket
import subprocess
import threading
import time


class Failure(Exception):
    pass


def run(cmd, **kw):
    print("+ " + " ".join(shlex.quote(str(c)) for c in cmd), flush=True)
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kw)


def check(cmd, **kw):
    r = run(cmd, **kw)
    if r.returncode != 0:
        raise Failure("%s: exit status %d\n%s%s" % (cmd[0], r.returncode, r.stdout, r.stderr))
    return r


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Reader:
    """Collects a process's output lines and lets the test wait for one."""

    def __init__(self, stream, name):
        self.lines = []
        self.name = name
        self.cond = threading.Condition()
        threading.Thread(target=self._pump, args=(stream,), daemon=True).start()

    def _pump(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait_for(self, pattern, timeout=60):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line is not None and re.search(pattern, line):
                        return line
                if None in self.lines:
                    raise Failure("%s ended without %r:\n%s" % (self.name, pattern, self.text()))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure("%s: no %r in %d s:\n%s" % (self.name, pattern, timeout, self.text()))
                self.cond.wait(left)

    def text(self):
        return "\n".join(l for l in self.lines if l is not None)


def stop(*procs):
    """SIGTERM to each process still running, then wait for it."""
    for proc in procs:
        if proc is not None and proc.poll() is None:
            proc.terminate()
            proc.wait(30)
