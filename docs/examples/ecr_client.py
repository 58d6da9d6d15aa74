#!/usr/bin/python3
"""A minimal cash-register client: sends each request given on the command line to the
bridge and prints every message the bridge sends back, one a line.

    python3 ecr_client.py ws://127.0.0.1:3000/echo '{"method":"PingDevice","step":0}'

Needs Debian's python3-websockets. The bridge does not pair answers with requests and
sends nothing for a request it does not admit, so the client waits for as many answers as
it expects (--answers, one per request by default), each within --timeout seconds.
"""
import argparse
import asyncio
import sys

import websockets


async def run(url, requests, answers, timeout):
    # No Origin header: the bridge's origin rule applies only to browsers.
    async with websockets.connect(url, compression=None) as ws:
        for request in requests:
            await ws.send(request)
        for _ in range(answers):
            try:
                message = await asyncio.wait_for(ws.recv(), timeout)
            except asyncio.TimeoutError:
                print("no answer within %s s" % timeout, file=sys.stderr)
                return 1
            print(message, flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("url")
    parser.add_argument("requests", nargs="+")
    parser.add_argument("--answers", type=int)
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()
    answers = len(args.requests) if args.answers is None else args.answers
    return asyncio.run(run(args.url, args.requests, answers, args.timeout))


if __name__ == "__main__":
    sys.exit(main())
