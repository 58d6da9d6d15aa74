#!/usr/bin/python3
"""The Debian package, checked the way an administrator meets it.

    package_test.py STEP --build DIR --source DIR --version X.Y

Steps, in the order ctest's fixtures run them:
  rules     cmake --install under another prefix: units name the programs there, an
            administrator's settings file is kept
  man       every man page renders without a warning
  deps      scripts/deps.sh asks for each group's packages and no others
  preset    make deb's own build (preset package) makes the programs and man pages and no
            test or benchmark
  build     cpack makes the .deb into DIR/tests/package/deb
  lintian   no error or warning tags
  contents  exactly the expected files, modes, owners, control fields and conffiles
  install   dpkg --root installs it into a throwaway root (maintainer scripts included)
  units     systemd-analyze verify accepts the installed units; security exposure <= 5.0
  serve     the installed Ethernet program, run as the unit runs it (user, capability,
            working directory, settings file), serves requests against the simulator
  purge     dpkg --root -P leaves none of the package's files behind, nor a unit's
            enable link or deb-systemd-helper's state of it
  scripts   the maintainer scripts on a running systemd (a private mount namespace with
            stand-ins for systemctl and deb-systemd-invoke that record their calls, and the
            real deb-systemd-helper behind one that records them): install, an
            administrator's enable, upgrade, remove and purge call what Debian's helpers
            would, and leave no enable link, unit or helper state behind
"""
import argparse
import gzip
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from processes import Failure, Reader, check, free_port, run, stop  # noqa: E402

SKIP = 77
PACKAGE = "morva-bridge"
USER = "morva"

# path: (mode, kind) of everything the package holds, directories included.
DIRS = [
    "etc", "etc/default", "lib", "lib/systemd", "lib/systemd/system", "lib/udev",
    "lib/udev/rules.d", "usr", "usr/bin", "usr/lib", "usr/lib/sysusers.d", "usr/share",
    "usr/share/doc", "usr/share/doc/morva-bridge", "usr/share/doc/morva-bridge/examples",
    "usr/share/man", "usr/share/man/man1",
]
EXECUTABLES = ["usr/bin/morva-json-eth", "usr/bin/morva-json-usb", "usr/bin/morva-term-sim",
               "usr/bin/morva-trace"]
FILES = [
    "etc/default/morva-json-eth",
    "etc/default/morva-json-usb",
    "lib/systemd/system/morva-json-eth.service",
    "lib/systemd/system/morva-json-usb.service",
    "lib/udev/rules.d/60-morva-com.rules",
    "usr/lib/sysusers.d/morva-bridge.conf",
    "usr/share/doc/morva-bridge/changelog.gz",
    "usr/share/doc/morva-bridge/copyright",
    "usr/share/doc/morva-bridge/examples/ecr_client.py",
]
CONFFILES = ["/etc/default/morva-json-eth", "/etc/default/morva-json-usb"]
UNITS = ["morva-json-eth.service", "morva-json-usb.service"]
MAX_EXPOSURE = 5.0

PING = '{"method":"PingDevice","step":0}'
PING_ANSWER = ('{"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},'
               '"error":false,"errorDescription":""}')
DEBUG = '{"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}}'
DEBUG_ON = ('{"method":"ServiceMessage","step":0,"params":{"msgType":"debugOn"},'
            '"error":false,"errorDescription":""}')


def need_root():
    if os.geteuid() != 0:
        print("SKIP: needs root (dpkg --root, setpriv with another user and CAP_NET_RAW)")
        sys.exit(SKIP)


class Paths:
    def __init__(self, args):
        self.build = pathlib.Path(args.build)
        self.source = pathlib.Path(args.source)
        self.version = args.version
        self.work = self.build / "tests" / "package"
        self.deb = self.work / "deb" / ("%s_%s_amd64.deb" % (PACKAGE, self.version))
        self.root = self.work / "root"


def step_rules(p):
    with tempfile.TemporaryDirectory() as stage:
        prefix = "/opt/morva"
        kept = pathlib.Path(stage + prefix, "etc", "default", "morva-json-eth")
        kept.parent.mkdir(parents=True)
        kept.write_text("TERMINAL_IP=10.0.0.7\n")
        env = dict(os.environ, DESTDIR=stage)
        check(["cmake", "--install", p.build, "--prefix", prefix], env=env)
        root = pathlib.Path(stage + prefix)
        problems = []
        for f in ["bin/morva-json-eth", "bin/morva-json-usb", "bin/morva-term-sim", "bin/morva-trace",
                  "etc/default/morva-json-usb", "lib/udev/rules.d/60-morva-com.rules",
                  "lib/sysusers.d/morva-bridge.conf", "share/doc/morva-bridge/copyright",
                  "share/doc/morva-bridge/examples/ecr_client.py"]:
            if not (root / f).is_file():
                problems.append("missing: %s/%s" % (prefix, f))
        for page in (p.source / "docs" / "man").glob("*.1"):
            if not (root / "share/man/man1" / (page.name + ".gz")).is_file():
                problems.append("man page not installed: %s" % page.name)
        for program, command in [("morva-json-eth", "%s/bin/morva-json-eth -ip ${TERMINAL_IP} "
                                  "-port ${TERMINAL_PORT} -wsp ${WS_PORT} $EXTRA_OPTS" % prefix),
                                 ("morva-json-usb", "%s/bin/morva-json-usb $USB_OPTS" % prefix)]:
            unit = unit_settings(root / "lib/systemd/system" / (program + ".service"))
            if unit.get("ExecStart") != [command]:
                problems.append("%s ExecStart: %s" % (program, unit.get("ExecStart")))
            if unit.get("EnvironmentFile") != ["%s/etc/default/%s" % (prefix, program)]:
                problems.append("%s EnvironmentFile: %s" % (program, unit.get("EnvironmentFile")))
        if kept.read_text() != "TERMINAL_IP=10.0.0.7\n":
            problems.append("the existing settings file was overwritten:\n" + kept.read_text())
        if problems:
            raise Failure("\n".join(problems))


def step_man(p):
    problems = []
    for page in sorted((p.source / "docs" / "man").glob("*.1")):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        r = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], env=env)
        if r.returncode != 0 or r.stderr.strip():
            problems.append("%s: status %d\n%s" % (page.name, r.returncode, r.stderr))
    if problems:
        raise Failure("\n".join(problems))


BUILD_PACKAGES = ("cmake ninja-build g++ make pkg-config libboost1.81-dev "
                  "libboost-json1.81-dev libssl-dev").split()
PACKAGE_PACKAGES = BUILD_PACKAGES + ["dpkg-dev"]
TEST_PACKAGES = PACKAGE_PACKAGES + (
    "googletest libgtest-dev libgmock-dev socat iproute2 prometheus faketime openssl "
    "python3-websockets python3-cryptography chromium g++-mingw-w64-x86-64-posix wine wine64 "
    "zip msitools wixl locales perl lintian systemd util-linux man-db").split()
BENCH_PACKAGES = BUILD_PACKAGES + "googletest libgtest-dev libgmock-dev websockify socat".split()


def step_deps(p):
    """deps.sh on a machine where nothing is installed, run by a user who is not root:
    stand-ins for id and dpkg-query say so, and the script must print the apt-get line
    for exactly the packages of the groups asked for (node and npm are found)."""
    cases = [
        # (arguments, exit status, packages on the apt-get line, error text)
        ([], 1, BUILD_PACKAGES, None),
        (["build"], 1, BUILD_PACKAGES, None),
        (["package"], 1, PACKAGE_PACKAGES, None),
        (["test"], 1, TEST_PACKAGES, None),
        (["build", "test"], 1, TEST_PACKAGES, None),
        (["bench"], 1, BENCH_PACKAGES, None),
        (["bogus"], 2, None, "deps.sh: unknown group 'bogus' (build, package, test, bench)\n"),
    ]
    problems = []
    with tempfile.TemporaryDirectory() as fake:
        for name, body in [("id", "echo 1000"), ("dpkg-query", "exit 1"),
                           ("node", "exit 0"), ("npm", "exit 0"),
                           ("apt-get", "echo apt-get must not run >&2; exit 99")]:
            path = pathlib.Path(fake, name)
            path.write_text("#!/bin/sh\n%s\n" % body)
            path.chmod(0o755)
        env = dict(os.environ, PATH=fake + ":/usr/bin:/bin")
        for args, status, packages, error in cases:
            r = run(["sh", p.source / "scripts" / "deps.sh", *args], env=env)
            if packages is not None:
                error = ("Missing packages; run as root:\n"
                         "  apt-get update && apt-get install -y %s\n" % " ".join(packages))
            if (r.returncode, r.stderr, r.stdout) != (status, error, ""):
                problems.append("deps.sh %s: status %d, stdout %r, stderr\n%s\nexpected status %d, "
                                "stderr\n%s" % (" ".join(args), r.returncode, r.stdout, r.stderr,
                                                 status, error))
    if problems:
        raise Failure("\n".join(problems))


def step_preset(p):
    """make deb's own build, configured apart: what it would run for `all` makes the four
    programs and the man pages, and compiles nothing of the tests or benchmarks."""
    with tempfile.TemporaryDirectory() as b:
        check(["cmake", "--preset", "package", "-B", b], cwd=p.source)
        commands = check(["ninja", "-C", b, "-t", "commands", "all"]).stdout.splitlines()
    print("make deb: %d build commands" % len(commands))
    problems = []
    for d in ["tests", "bench"]:
        used = [c for c in commands if "%s/%s/" % (p.source.resolve(), d) in c]
        if used:
            problems.append("builds from %s/: %s" % (d, used[0][:200]))
    for program in ["morva-json-eth", "morva-json-usb", "morva-term-sim", "morva-trace"]:
        if not any(re.search(r" -o \S*\b%s(\s|$)" % program, c) for c in commands):
            problems.append("does not link %s" % program)
        if not any("man/%s.1.gz" % program in c for c in commands):
            problems.append("does not compress the man page of %s" % program)
    if problems:
        raise Failure("\n".join(problems))


def step_build(p):
    out = p.work / "deb"
    shutil.rmtree(out, ignore_errors=True)
    check(["cpack", "-G", "DEB", "--config", p.build / "CPackConfig.cmake", "-B", out])
    if not p.deb.is_file():
        raise Failure("no %s after cpack; made: %s" % (p.deb, sorted(os.listdir(out))))


def step_lintian(p):
    # Run as root lintian warns that it should not be; that line is not a finding.
    r = run(["lintian", "--tag-display-limit", "0", "--info", p.deb])
    print(r.stdout, r.stderr, sep="")
    errors = [line for line in r.stdout.splitlines() if line.startswith(("E:", "W:"))]
    if errors or r.returncode not in (0, 2):
        raise Failure("lintian errors or warnings (status %d):\n%s"
                      % (r.returncode, "\n".join(errors)))


def listing(deb):
    """path -> (mode text, owner) from dpkg-deb --contents."""
    out = check(["dpkg-deb", "--contents", deb]).stdout
    entries = {}
    for line in out.splitlines():
        fields = line.split(None, 5)
        path = fields[5].removeprefix("./").rstrip("/")
        if path:
            entries[path] = (fields[0], fields[1])
    return entries


def step_contents(p):
    expected = {d: ("drwxr-xr-x", "root/root") for d in DIRS}
    expected.update({f: ("-rwxr-xr-x", "root/root") for f in EXECUTABLES})
    expected.update({f: ("-rw-r--r--", "root/root") for f in FILES})
    for page in sorted((p.source / "docs" / "man").glob("*.1")):
        expected["usr/share/man/man1/%s.gz" % page.name] = ("-rw-r--r--", "root/root")
    got = listing(p.deb)
    problems = []
    for path in sorted(set(expected) | set(got)):
        if expected.get(path) != got.get(path):
            problems.append("%s: expected %s, got %s" % (path, expected.get(path), got.get(path)))

    field = lambda name: check(["dpkg-deb", "--field", p.deb, name]).stdout.strip()
    for name, want in [("Package", PACKAGE), ("Version", p.version), ("Architecture", "amd64")]:
        if field(name) != want:
            problems.append("control %s: expected %r, got %r" % (name, want, field(name)))
    depends = [d.strip().split()[0] for d in field("Depends").split(",")]
    for want in ["adduser", "libc6", "libstdc++6"]:
        if want not in depends:
            problems.append("Depends lacks %s: %s" % (want, field("Depends")))

    with tempfile.TemporaryDirectory() as control:
        check(["dpkg-deb", "--control", p.deb, control])
        conffiles = pathlib.Path(control, "conffiles").read_text().split()
        if conffiles != CONFFILES:
            problems.append("conffiles: expected %s, got %s" % (CONFFILES, conffiles))
        for script in ["postinst", "prerm", "postrm"]:
            mode = os.stat(pathlib.Path(control, script)).st_mode & 0o777
            if mode != 0o755:
                problems.append("%s: mode %o" % (script, mode))
    # Stripped programs: the package is not the debugging build.
    with tempfile.TemporaryDirectory() as x:
        check(["dpkg-deb", "--extract", p.deb, x])
        for exe in EXECUTABLES:
            sections = check(["readelf", "--section-headers", "--wide", pathlib.Path(x, exe)]).stdout
            for name in [".symtab", ".debug_info"]:
                if name in sections:
                    problems.append("%s is not stripped: it has %s" % (exe, name))
        # The page embeds the libraries of package.json's dependencies: their notices, at
        # the versions embedded, belong in the copyright file.
        copyright = pathlib.Path(x, "usr/share/doc/morva-bridge/copyright").read_text()
        embedded = json.loads((p.source / "package.json").read_text())["dependencies"]
        for lib, title in [("bootstrap", "Bootstrap"), ("jquery", "jQuery")]:
            if "%s %s" % (title, embedded[lib]) not in copyright:
                problems.append("copyright lacks the notice of %s %s" % (title, embedded[lib]))
        if set(embedded) != {"bootstrap", "jquery"}:
            problems.append("the page embeds %s: give each a notice in the copyright file"
                            % sorted(embedded))
        if copyright.count("License: Expat") < 3:
            problems.append("copyright: the Expat licence of the embedded libraries is missing")
        # A new version needs its changelog entry (packaging/linux/changelog).
        log = gzip.decompress(pathlib.Path(x, "usr/share/doc/morva-bridge/changelog.gz").read_bytes())
        top = re.match(r"morva-bridge \(([^)]+)\)", log.decode())
        if not top or top.group(1) != p.version:
            problems.append("changelog's latest entry is not %s: %r" % (p.version, log[:60]))
    if problems:
        raise Failure("\n".join(problems))


def dpkg_root(p, *args):
    # Scripts run outside a chroot with DPKG_ROOT set (the root has no shell of its own);
    # the dependencies are those of the host, which runs the programs.
    return check(["dpkg", "--root=%s" % p.root, "--force-script-chrootless", "--force-depends",
                  "--log=%s" % (p.work / "dpkg.log"), *args])


def step_install(p):
    need_root()
    shutil.rmtree(p.root, ignore_errors=True)
    admin = p.root / "var" / "lib" / "dpkg"
    for d in ["info", "updates", "triggers"]:
        (admin / d).mkdir(parents=True)
    for f in ["status", "available"]:
        (admin / f).touch()
    # The root's systemd: the units' dependencies (multi-user.target, sysinit.target ...)
    # for systemd-analyze verify.
    shutil.copytree("/lib/systemd/system", p.root / "lib" / "systemd" / "system", symlinks=True)
    host_passwd = pathlib.Path("/etc/passwd").read_text()
    dpkg_root(p, "--install", p.deb)
    if pathlib.Path("/etc/passwd").read_text() != host_passwd:
        raise Failure("installing into %s changed the host's /etc/passwd" % p.root)

    problems = []
    for f in DIRS + EXECUTABLES + FILES:
        if not (p.root / f).exists():
            problems.append("missing after install: /%s" % f)
    status = check(["dpkg-query", "--root=%s" % p.root, "-W", "-f=${Status} ${Version}",
                    PACKAGE]).stdout
    if status != "install ok installed %s" % p.version:
        problems.append("dpkg status: %r" % status)
    entry = root_user(p)
    if entry is None:
        problems.append("postinst made no user %s in %s/etc/passwd" % (USER, p.root))
    elif entry[5] != "/var/lib/morva" or entry[6] != "/usr/sbin/nologin" or int(entry[2]) >= 1000:
        problems.append("user %s is not an unprivileged system user: %s" % (USER, ":".join(entry)))
    if problems:
        raise Failure("\n".join(problems))


def root_user(p):
    passwd = p.root / "etc" / "passwd"
    if not passwd.exists():
        return None
    for line in passwd.read_text().splitlines():
        entry = line.split(":")
        if entry[0] == USER:
            return entry
    return None


def step_units(p):
    need_root()
    unit_dir = p.root / "lib" / "systemd" / "system"
    paths = [unit_dir / u for u in UNITS]
    # verify prints warnings (an unknown key, a missing program) with status 0 at times:
    # any output at all is a finding. MANPATH lets it find the Documentation= pages.
    env = dict(os.environ, MANPATH=str(p.root / "usr" / "share" / "man"))
    r = run(["systemd-analyze", "verify", "--root=%s" % p.root, *paths], env=env)
    print(r.stdout, r.stderr, sep="")
    problems = []
    if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
        problems.append("systemd-analyze verify: status %d" % r.returncode)
    for unit in paths:
        r = run(["systemd-analyze", "security", "--offline=true", "--root=%s" % p.root, unit])
        m = re.search(r"Overall exposure level for \S+: ([0-9.]+)", r.stdout)
        print("%s: exposure %s" % (unit.name, m.group(1) if m else "?"))
        if not m or float(m.group(1)) > MAX_EXPOSURE:
            problems.append("%s: exposure above %.1f\n%s" % (unit.name, MAX_EXPOSURE, r.stdout))
    if problems:
        raise Failure("\n".join(problems))


def unit_settings(path):
    """The [Service] keys of a unit, the repeatable ones as lists."""
    settings = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            settings.setdefault(key.strip(), []).append(value.strip())
    return settings


def expand(command, env):
    """ExecStart= as systemd expands it: ${VAR} is one word, $VAR splits at white space."""
    words = []
    for word in shlex.split(command):
        m = re.fullmatch(r"\$\{(\w+)\}", word)
        if m:
            words.append(env.get(m.group(1), ""))
            continue
        m = re.fullmatch(r"\$(\w+)", word)
        if m:
            words.extend(env.get(m.group(1), "").split())
            continue
        words.append(word)
    return words


def read_env(path):
    env = {}
    for line in path.read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            key, value = line.split("=", 1)
            env[key] = value
    return env


def step_serve(p):
    need_root()
    unit = unit_settings(p.root / "lib" / "systemd" / "system" / "morva-json-eth.service")
    entry = root_user(p)
    if entry is None:
        raise Failure("no user %s in the root" % USER)
    if unit.get("User") != [USER] or unit.get("AmbientCapabilities") != ["CAP_NET_RAW"]:
        raise Failure("the unit no longer runs as %s with CAP_NET_RAW: %s" % (USER, unit))
    uid, gid = entry[2], entry[3]

    # As the administrator would: the settings file names the terminal and the ports.
    terminal_port, ws_port = free_port(), free_port()
    env_file = p.root / unit["EnvironmentFile"][0].lstrip("/")
    text = env_file.read_text()
    for key, value in [("TERMINAL_IP", "127.0.0.1"), ("TERMINAL_PORT", terminal_port),
                       ("WS_PORT", ws_port), ("EXTRA_OPTS", "")]:
        text, n = re.subn(r"(?m)^%s=.*$" % key, "%s=%s" % (key, value), text)
        if n != 1:
            raise Failure("%s has no single %s= line" % (env_file, key))
    env_file.write_text(text)

    argv = expand(unit["ExecStart"][0], read_env(env_file))
    argv[0] = str(p.root / argv[0].lstrip("/"))
    # What StateDirectory= makes: the user's own directory, which is the working directory.
    state = p.root / unit["WorkingDirectory"][0].lstrip("/")
    state.mkdir(parents=True, exist_ok=True)
    os.chown(state, int(uid), int(gid))
    os.chmod(state, 0o750)

    sim = subprocess.Popen([p.root / "usr/bin/morva-term-sim", "--listen",
                            "127.0.0.1:%d" % terminal_port],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    bridge = None
    try:
        Reader(sim.stdout, "morva-term-sim").wait_for(r"listening on 127\.0\.0\.1:%d$" % terminal_port)
        caps = "-all,+net_raw"
        bridge = subprocess.Popen(
            ["setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups",
             "--inh-caps=" + caps, "--ambient-caps=" + caps, "--bounding-set=" + caps,
             "--no-new-privs", "--", *argv],
            cwd=state, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
        log = Reader(bridge.stderr, "morva-json-eth")
        log.wait_for(r"Socket waiting connection on \* : %d$" % ws_port)

        # The example as the package ships it.
        client = p.root / "usr/share/doc/morva-bridge/examples/ecr_client.py"
        r = check(["/usr/bin/python3", client, "ws://127.0.0.1:%d/echo" % ws_port,
                   DEBUG, PING, "--timeout", "30"])
        if r.stdout.splitlines() != [DEBUG_ON, PING_ANSWER]:
            raise Failure("the ECR got:\n%s\nexpected:\n%s\n%s" % (r.stdout, DEBUG_ON, PING_ANSWER))
        # The request is in the journal's log, and the trace in the state directory.
        log.wait_for(re.escape("RECV: " + PING))
        trace = state / "trace.log"
        st = os.stat(trace)
        if (st.st_uid, st.st_mode & 0o777) != (int(uid), 0o600):
            raise Failure("trace.log: owner %d mode %o" % (st.st_uid, st.st_mode & 0o777))
        # Hex dumps: the request frame's bytes, its 0x00 included, must be in it in order.
        dumped = " ".join(re.findall(r"(?m)(?:^| )([0-9a-f]{2})(?= |$)", trace.read_text()))
        frame = " ".join("%02x" % b for b in PING.encode() + b"\0")
        if frame not in dumped:
            raise Failure("trace.log lacks the request frame %s:\n%s" % (frame, trace.read_text()))
    finally:
        stop(bridge, sim)
    if bridge.returncode != 0:
        raise Failure("morva-json-eth ended with status %d after SIGTERM" % bridge.returncode)


def step_purge(p):
    need_root()
    if not (p.root / "var" / "lib" / "dpkg" / "status").exists():
        raise Failure("nothing installed in %s" % p.root)
    # An administrator's `systemctl enable` between install and purge.
    wants = p.root / "etc" / "systemd" / "system" / "multi-user.target.wants"
    wants.mkdir(parents=True, exist_ok=True)
    (wants / "morva-json-eth.service").symlink_to("/lib/systemd/system/morva-json-eth.service")
    dpkg_root(p, "--purge", PACKAGE)
    problems = []
    for f in EXECUTABLES + FILES + ["var/lib/morva", "usr/share/doc/morva-bridge"] + [
            "etc/systemd/system/multi-user.target.wants/" + u for u in UNITS] + [
            "var/lib/systemd/deb-systemd-helper-enabled/%s.dsh-also" % u for u in UNITS]:
        if os.path.lexists(p.root / f):
            problems.append("left after purge: /%s" % f)
    for man in (p.root / "usr" / "share" / "man" / "man1").glob("morva-*"):
        problems.append("left after purge: %s" % man)
    r = run(["dpkg-query", "--root=%s" % p.root, "-W", "-f=${Status}", PACKAGE])
    if r.returncode == 0 and r.stdout not in ("", "unknown ok not-installed"):
        problems.append("dpkg status after purge: %r" % r.stdout)
    if problems:
        raise Failure("\n".join(problems))
    shutil.rmtree(p.root)


# The stand-ins of the scripts step: each appends its name and arguments to the call log.
# deb-systemd-helper then runs the real one; the others do nothing (no systemd runs here).
RECORDER = """#!/bin/sh
echo "$(basename "$0") $*" >> "$MORVA_CALL_LOG"
%s
"""
STAND_INS = {
    "deb-systemd-helper": 'exec /usr/bin/deb-systemd-helper "$@"',
    "deb-systemd-invoke": "exit 0",
    "systemctl": "exit 0",
    "systemd-sysusers": "exit 0",
    "udevadm": "exit 0",
}
ETH, USB = UNITS
WANTS = pathlib.Path("/etc/systemd/system/multi-user.target.wants")
DSH_STATE = pathlib.Path("/var/lib/systemd/deb-systemd-helper-enabled")


def helper_calls(unit, installed, enabled):
    """What postinst asks deb-systemd-helper about one unit (dh_installsystemd --no-enable)."""
    calls = ["deb-systemd-helper debian-installed " + unit]
    if installed:
        calls += ["deb-systemd-helper unmask " + unit,
                  "deb-systemd-helper --quiet was-enabled " + unit]
        if enabled:
            calls += ["deb-systemd-helper enable " + unit]
    return calls + ["deb-systemd-helper update-state " + unit]


# (what dpkg does, the scripts it runs with their arguments, the calls they make, the
# paths that must then exist, the paths that must not)
LIFECYCLE = [
    ("install", [("postinst", "configure")],
     ["systemd-sysusers morva-bridge.conf"] + helper_calls(ETH, False, False)
     + helper_calls(USB, False, False) + ["systemctl --system daemon-reload"],
     [DSH_STATE / (ETH + ".dsh-also"), DSH_STATE / (USB + ".dsh-also")],
     [WANTS / ETH, WANTS / USB]),
    ("enable", [], [], [WANTS / ETH], [WANTS / USB]),
    ("upgrade", [("prerm", "upgrade 1.0"), ("postinst", "configure 1.0")],
     ["systemd-sysusers morva-bridge.conf"] + helper_calls(ETH, True, True)
     + helper_calls(USB, True, False)
     + ["systemctl --system daemon-reload", "deb-systemd-invoke try-restart %s %s" % tuple(UNITS)],
     [WANTS / ETH], [WANTS / USB]),
    # dpkg removes the units between prerm and postrm; the enable link is configuration and
    # stays until purge.
    ("remove", [("prerm", "remove"), ("postrm", "remove")],
     ["deb-systemd-invoke stop %s %s" % tuple(UNITS), "systemctl --system daemon-reload"],
     [WANTS / ETH], []),
    # deb-systemd-helper tells the running systemd itself that it removed links.
    ("purge", [("postrm", "purge")],
     ["deb-systemd-helper purge %s %s" % tuple(UNITS), "systemctl daemon-reload"],
     [], [WANTS / ETH, WANTS.parent / WANTS.name, DSH_STATE / (ETH + ".dsh-also"),
          DSH_STATE / (USB + ".dsh-also"), pathlib.Path("/var/lib/morva")]),
]


def step_scripts(p):
    need_root()
    if not shutil.which("unshare"):
        print("SKIP: needs unshare (util-linux) for a private mount namespace")
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        check(["dpkg-deb", "--control", p.deb, work / "control"])
        check(["dpkg-deb", "--extract", p.deb, work / "files"])
        r = run(["unshare", "--mount", "--propagation", "private", sys.executable,
                 pathlib.Path(__file__).resolve(), "scripts-inside", "--build", p.build,
                 "--source", p.source, "--version", p.version, "--work", work])
        print(r.stdout, r.stderr, sep="")
        if r.returncode != 0:
            raise Failure("the maintainer scripts' lifecycle failed (status %d)" % r.returncode)


def step_scripts_inside(p, work):
    """Runs in its own mount namespace: /run says systemd runs, and systemd's directories
    are empty ones of this namespace, so the host's are never touched."""
    work = pathlib.Path(work)
    for d in ["/run", "/etc/systemd/system", "/lib/systemd/system", "/var/lib"]:
        check(["mount", "-t", "tmpfs", "tmpfs", d])
    pathlib.Path("/run/systemd/system").mkdir(parents=True)
    # systemd's own, there before the package.
    pathlib.Path("/var/lib/systemd").mkdir()
    stand_ins = work / "bin"
    stand_ins.mkdir()
    for name, body in STAND_INS.items():
        (stand_ins / name).write_text(RECORDER % body)
        (stand_ins / name).chmod(0o755)
    log = work / "calls.log"
    env = {"PATH": "%s:/usr/sbin:/usr/bin:/sbin:/bin" % stand_ins, "MORVA_CALL_LOG": str(log),
           "DPKG_MAINTSCRIPT_PACKAGE": PACKAGE, "LANG": "C.UTF-8"}
    units = work / "files" / "lib" / "systemd" / "system"
    problems = []
    for action, scripts, calls, present, absent in LIFECYCLE:
        log.write_text("")
        if action in ("install", "upgrade"):
            for unit in UNITS:
                shutil.copy(units / unit, "/lib/systemd/system/" + unit)
        if action == "install":
            # What the service leaves in its state directory while it runs.
            pathlib.Path("/var/lib/morva").mkdir()
            pathlib.Path("/var/lib/morva/trace.log").write_text("trace\n")
        if action == "enable":
            # As the administrator does it (offline: no systemd runs in the namespace).
            check(["/usr/bin/systemctl", "--root=/", "--quiet", "enable", ETH])
        for script, args in scripts:
            if action == "remove" and script == "postrm":
                for unit in UNITS:
                    os.unlink("/lib/systemd/system/" + unit)
            r = run([work / "control" / script, *args.split()],
                    env=dict(env, DPKG_MAINTSCRIPT_NAME=script))
            if r.returncode != 0:
                problems.append("%s: %s %s: status %d\n%s" % (action, script, args,
                                                               r.returncode, r.stderr))
        made = log.read_text().splitlines()
        if made != calls:
            problems.append("%s: the scripts called\n  %s\nexpected\n  %s"
                            % (action, "\n  ".join(made), "\n  ".join(calls)))
        for path in present:
            if not os.path.lexists(path):
                problems.append("%s: %s is missing" % (action, path))
        for path in absent:
            if os.path.lexists(path):
                problems.append("%s: %s is there" % (action, path))
    # Nothing at all of the units is left in systemd's directories.
    for d in ["/etc/systemd/system", "/lib/systemd/system", "/var/lib"]:
        left = sorted(str(f) for f in pathlib.Path(d).rglob("*") if str(f) != "/var/lib/systemd")
        if left:
            problems.append("left after purge in %s: %s" % (d, left))
    if problems:
        raise Failure("\n".join(problems))


STEPS = {
    "rules": step_rules,
    "man": step_man,
    "deps": step_deps,
    "preset": step_preset,
    "build": step_build,
    "lintian": step_lintian,
    "contents": step_contents,
    "install": step_install,
    "units": step_units,
    "serve": step_serve,
    "purge": step_purge,
    "scripts": step_scripts,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("step", choices=list(STEPS) + ["scripts-inside"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    try:
        if args.step == "scripts-inside":
            step_scripts_inside(Paths(args), args.work)
        else:
            STEPS[args.step](Paths(args))
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
