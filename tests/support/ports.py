"""Free TCP ports for the servers that tests start, the same way as tests/support/free_port.cpp:
outside the range the kernel hands out to outgoing connections and port-0 binds (a client of a
test running in parallel could take such a port before the server binds it), claimed by a lock
on the byte at offset `port` of one lock file that all test processes share, for as long as
this process lives, and checked with a bind without SO_REUSEADDR.

Run as a program, it claims ports for a process that has no fcntl (the Node tests): a port per
line read, written back as a line, held until its standard input ends."""
import fcntl
import os
import random
import socket
import sys

LOWEST = 20000
HIGHEST = 65535
# Where the ephemeral range cannot be read: the ports of the usual ones lie above it.
FALLBACK = (LOWEST, 32767)

_claimed = set()
_lock_fd = None


def _temp_dir():
    # The directory C++'s std::filesystem::temp_directory_path() gives, so that both share
    # one lock file.
    for name in ("TMPDIR", "TMP", "TEMP", "TEMPDIR"):
        if os.environ.get(name):
            return os.environ[name]
    return "/tmp"


def lock_file_path():
    return os.path.join(_temp_dir(), "morva-test-ports.lock")


def ephemeral_ports(range_file="/proc/sys/net/ipv4/ip_local_port_range"):
    try:
        with open(range_file) as f:
            first, last = (int(word) for word in f.read().split())
    except (OSError, ValueError):
        return None
    if first == 0 or first > last or last > HIGHEST:
        return None
    return first, last


def test_port_ranges(ephemeral):
    if ephemeral is None:
        return [FALLBACK]
    first, last = ephemeral
    ranges = []
    if first > LOWEST:
        ranges.append((LOWEST, first - 1))
    if last < HIGHEST:
        ranges.append((max(LOWEST, last + 1), HIGHEST))
    return ranges or [(LOWEST, HIGHEST)]


def _lock_fd_of_process():
    # Opened once and never closed: closing any descriptor of the file would drop all of this
    # process's locks on it.
    global _lock_fd
    if _lock_fd is None:
        path = lock_file_path()
        try:
            # Without O_CREAT first: in a sticky /tmp, O_CREAT on another user's file is refused.
            _lock_fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
        except FileNotFoundError:
            _lock_fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
            try:
                os.fchmod(_lock_fd, 0o666)
            except OSError:
                pass
    return _lock_fd


def claim_port(port):
    """Claims `port` for this process: False when this process has claimed it before (a second
    lock by the same process would succeed) or another process holds it."""
    if port in _claimed:
        return False
    try:
        fcntl.lockf(_lock_fd_of_process(), fcntl.LOCK_EX | fcntl.LOCK_NB, 1, port, os.SEEK_SET)
    except OSError:
        return False
    _claimed.add(port)
    return True


def _bindable(port):
    try:
        s = socket.socket(socket.AF_INET6)
    except OSError:
        s = None
    try:
        if s is not None:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            s.bind(("::", port))
        else:
            s = socket.socket(socket.AF_INET)
            s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        if s is not None:
            s.close()


def free_port():
    ports = [p for first, last in test_port_ranges(ephemeral_ports())
             for p in range(first, last + 1)]
    start = random.SystemRandom().randrange(len(ports))
    for port in ports[start:] + ports[:start]:
        if claim_port(port) and _bindable(port):
            return port
    raise RuntimeError("no free TCP port for a test outside the ephemeral range")


if __name__ == "__main__":
    for _ in sys.stdin:
        print(free_port(), flush=True)
