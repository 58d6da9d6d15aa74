#!/usr/bin/python3
"""A Python ECR (python3-websockets) against morva-json-eth -hold-answers and the terminal
simulator: the till sends a Purchase and disconnects, the terminal answers while no session
is open, the till reconnects and gets that answer first, before the answer to its next request.

    held_answer_client_test.py --build DIR
"""
import argparse
import asyncio
import json
import os
import pathlib
import sys
import tempfile

sys.path.insert(0, "/usr/lib/python3/dist-packages")  # Debian's python3-websockets
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from processes import Failure, start_sim_and_bridge, stop  # noqa: E402

SKIP = 77
PURCHASE = '{"method":"Purchase","step":0,"params":{"amount":"100","merchantId":"1"}}'
PING = '{"method":"PingDevice","step":0}'


async def till(url, bridge_log):
    import websockets
    # The till sends its payment and is gone before the terminal answers (1.5 s per card
    # operation in the simulator).
    async with websockets.connect(url, compression=None) as ws:
        await ws.send(PURCHASE)
    await asyncio.to_thread(bridge_log.wait_for, r"Held for the next session: Purchase$", 30)
    async with websockets.connect(url, compression=None) as ws:
        first = json.loads(await asyncio.wait_for(ws.recv(), 30))
        await ws.send(PING)
        second = json.loads(await asyncio.wait_for(ws.recv(), 30))
    return first, second


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        # The write path's ICMP check needs CAP_NET_RAW; without it requests are dropped.
        print("SKIP: needs root for the bridge's ICMP check")
        return SKIP
    try:
        import websockets  # noqa: F401
    except ImportError:
        print("SKIP: needs python3-websockets")
        return SKIP
    build = pathlib.Path(args.build).resolve()
    sim = bridge = None
    try:
        with tempfile.TemporaryDirectory() as workdir:
            sim, bridge, log, ws_port = start_sim_and_bridge(build, workdir, ["-hold-answers", "60"])
            first, second = asyncio.run(till("ws://127.0.0.1:%d/echo" % ws_port, log))
            if first.get("method") != "Purchase" or second.get("method") != "PingDevice":
                raise Failure("after reconnecting the till got %r, then %r" % (first, second))
            log.wait_for(r"Delivered held message: Purchase$")
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        stop(bridge, sim)
    print("the kept Purchase answer came first after reconnecting")
    return 0


if __name__ == "__main__":
    sys.exit(main())
