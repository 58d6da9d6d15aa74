#!/usr/bin/python3
"""The client examples of docs/ecr-integration.md, run as a reader would run them, against
the built morva-json-eth and the terminal simulator: each must print the terminal's answer.

    examples_test.py --build DIR --source DIR
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from processes import Failure, Reader, start_sim_and_bridge, stop  # noqa: E402

SKIP = 77
PING_ANSWER = ('{"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},'
               '"error":false,"errorDescription":""}')
DOC_URL = "ws://127.0.0.1:3000/echo"


def blocks(markdown, language):
    return re.findall(r"```%s\n(.*?)```" % language, markdown, re.S)


def one(found, what):
    if len(found) != 1 or DOC_URL not in found[0]:
        raise Failure("the document no longer has one %s on %s" % (what, DOC_URL))
    return found[0]


def examples(doc, url):
    """(name, command line, the line it must print) for each client of the document: those
    without the key, and those that present it (from ecr.key in their working directory)."""
    js = blocks(doc, "js")
    python = [b for b in blocks(doc, "python") if "websockets.connect" in b]
    plain_js = one([b for b in js if "key" not in b.lower()], "JavaScript client")
    keyed_js = one([b for b in js if "Bearer" in b], "JavaScript client with the key")
    plain_py = one([b for b in python if "KEY" not in b], "Python client")
    header_py = one([b for b in python if "Bearer" in b], "Python client with the key header")
    query_py = one([b for b in python if "?key=" in b], "Python client with the key in the URL")
    # Node.js 20 has no WebSocket of its own; the ws package (a devDependency) stands in, as
    # the browser's does on the page.
    node_js = "globalThis.WebSocket = require('ws');\n" + plain_js.replace(DOC_URL, url)

    def py(block):
        return ["/usr/bin/python3", "-c", block.replace(DOC_URL, url)]

    plain = [
        ("JavaScript", ["node", "-e", node_js], "PingDevice { code: '00', responseCode: '0000' }"),
        ("Python", py(plain_py), PING_ANSWER),
    ]
    keyed = [
        ("JavaScript with the key", ["node", "-e", keyed_js.replace(DOC_URL, url)], PING_ANSWER),
        ("Python with the key header", py(header_py), PING_ANSWER),
        ("Python with the key in the URL", py(query_py), PING_ANSWER),
    ]
    return plain, keyed


def run_clients(source, cases, workdir):
    env = dict(os.environ, NODE_PATH=str(source / "node_modules"))
    problems = []
    for name, cmd, want in cases:
        # A client keeps its session open, as an ECR does: it is stopped once its answer is
        # there, which also lets the next one in.
        client = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, env=env, cwd=workdir)
        out = Reader(client.stdout, name + " client")
        try:
            out.wait_for("^%s$" % re.escape(want), timeout=30)
        except Failure as e:
            problems.append(str(e))
        finally:
            stop(client)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        # The write path's ICMP check needs CAP_NET_RAW; without it requests are dropped.
        print("SKIP: needs root for the bridge's ICMP check")
        return SKIP
    build, source = pathlib.Path(args.build), pathlib.Path(args.source)
    doc = (source / "docs" / "ecr-integration.md").read_text()
    problems = []
    try:
        # The clients without the key against a bridge without one, then those with the key
        # against a bridge with -key-file.
        for with_key in (False, True):
            with tempfile.TemporaryDirectory() as workdir:
                extra = []
                if with_key:
                    key_file = pathlib.Path(workdir) / "ecr.key"
                    key_file.write_text("Doc-Example+Key/0123456789=\n")
                    key_file.chmod(0o600)
                    extra = ["-key-file", str(key_file)]
                sim = bridge = None
                try:
                    sim, bridge, _, ws_port = start_sim_and_bridge(build, workdir, extra)
                    plain, keyed = examples(doc, "ws://127.0.0.1:%d/echo" % ws_port)
                    problems += run_clients(source, keyed if with_key else plain, workdir)
                finally:
                    stop(bridge, sim)
        if problems:
            raise Failure("\n".join(problems))
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
