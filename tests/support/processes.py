"""Helpers of the Python process-level tests: run a command, wait for a line of a
process's output (an event, not a fixed sleep), pick a free port, stop processes."""
import re
import shlex
import subprocess
import threading
import time

from ports import free_port  # noqa: F401 (for the tests that import it from here)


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


def start_sim_and_bridge(build, workdir, extra=()):
    """morva-term-sim on a free port and morva-json-eth against it, serving the ECR on another
    free port: (sim, bridge, a Reader of the bridge's log, the WebSocket port), once the bridge
    logs that it waits for connections. The caller stops both."""
    terminal_port, ws_port = free_port(), free_port()
    sim = subprocess.Popen([build / "sim" / "morva-term-sim", "--listen",
                            "127.0.0.1:%d" % terminal_port],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    bridge = None
    try:
        Reader(sim.stdout, "morva-term-sim").wait_for(
            r"listening on 127\.0\.0\.1:%d$" % terminal_port)
        bridge = subprocess.Popen(
            [build / "cmd" / "morva-json-eth" / "morva-json-eth", "-ip", "127.0.0.1",
             "-port", str(terminal_port), "-wsp", str(ws_port)] + list(extra),
            cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        log = Reader(bridge.stderr, "morva-json-eth")
        log.wait_for(r"Socket waiting connection on \* : %d$" % ws_port)
    except BaseException:
        stop(bridge, sim)
        raise
    return sim, bridge, log, ws_port
