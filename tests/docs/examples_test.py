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


def examples(doc, url):
    """(name, command line, the line it must print) for each client of the document."""
    js, = blocks(doc, "js")
    python = [b for b in blocks(doc, "python") if "websockets.connect" in b]
    if len(python) != 1 or DOC_URL not in js or DOC_URL not in python[0]:
        raise Failure("the document no longer has one JavaScript and one Python client on %s"
                      % DOC_URL)
    # Node.js 20 has no WebSocket of its own; the ws package (a devDependency) stands in, as
    # the browser's does on the page.
    node_js = "globalThis.WebSocket = require('ws');\n" + js.replace(DOC_URL, url)
    return [
        ("JavaScript", ["node", "-e", node_js], "PingDevice { code: '00', responseCode: '0000' }"),
        ("Python", ["/usr/bin/python3", "-c", python[0].replace(DOC_URL, url)], PING_ANSWER),
    ]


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
    sim = bridge = None
    try:
        with tempfile.TemporaryDirectory() as workdir:
            sim, bridge, _, ws_port = start_sim_and_bridge(build, workdir)
            url = "ws://127.0.0.1:%d/echo" % ws_port
            cases = examples((source / "docs" / "ecr-integration.md").read_text(), url)
            env = dict(os.environ, NODE_PATH=str(source / "node_modules"))
            problems = []
            for name, cmd, want in cases:
                # The JavaScript client keeps its session open, as an ECR does: it is
                # stopped once its answer is there, which also lets the next one in.
                client = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          text=True, env=env)
                out = Reader(client.stdout, name + " client")
                try:
                    out.wait_for("^%s$" % re.escape(want), timeout=30)
                except Failure as e:
                    problems.append(str(e))
                finally:
                    stop(client)
            if problems:
                raise Failure("\n".join(problems))
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        stop(bridge, sim)
    return 0


if __name__ == "__main__":
    sys.exit(main())
