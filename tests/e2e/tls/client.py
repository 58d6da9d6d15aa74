#!/usr/bin/python3
"""An independent TLS client for the bridge's ECR port, verifying the chain against CA and the
host name (Python's ssl and the websockets package):

  client.py wss PORT CA HOST MESSAGE   the /echo session: sends MESSAGE, prints "wss VERSION"
  client.py https PORT CA HOST         GET /: prints "https STATUS VERSION"
  client.py subject PORT CA HOST       prints "subject CN" of the certificate served now
  client.py reload PORT CA DIR MESSAGE holds a session while DIR's server.crt and server.key
                                       are replaced by other.*; waits until new connections
                                       get the new certificate, then pings and sends MESSAGE
                                       over the session that was open all along
"""
import asyncio
import http.client
import os
import shutil
import socket
import ssl
import sys
import time

import websockets


def context(ca):
    ctx = ssl.create_default_context(ssl.Purpose.SERVER_AUTH, cafile=ca)
    ctx.check_hostname = True
    return ctx


def subject(port, ca, host):
    with socket.create_connection((host, port), timeout=10) as raw:
        with context(ca).wrap_socket(raw, server_hostname=host) as tls:
            cert = tls.getpeercert()
    for rdn in cert["subject"]:
        for key, value in rdn:
            if key == "commonName":
                return value
    return ""


async def wss(port, ca, host, message):
    async with websockets.connect("wss://%s:%d/echo" % (host, port), ssl=context(ca),
                                  open_timeout=10) as ws:
        version = ws.transport.get_extra_info("ssl_object").version()
        await ws.send(message)
        print("wss", version, flush=True)


def https(port, ca, host):
    conn = http.client.HTTPSConnection(host, port, context=context(ca), timeout=10)
    conn.request("GET", "/")
    response = conn.getresponse()
    response.read()
    print("https", response.status, conn.sock.version(), flush=True)


async def reload(port, ca, directory, message):
    async with websockets.connect("wss://localhost:%d/echo" % port, ssl=context(ca),
                                  open_timeout=10) as ws:
        before = subject(port, ca, "localhost")
        # A new pair in place, as a renewal would leave it.
        for suffix in ("key", "crt"):
            shutil.copy(os.path.join(directory, "other." + suffix),
                        os.path.join(directory, "server.%s.new" % suffix))
            os.replace(os.path.join(directory, "server.%s.new" % suffix),
                       os.path.join(directory, "server." + suffix))
        deadline = time.monotonic() + 20
        after = before
        while after == before and time.monotonic() < deadline:
            await asyncio.sleep(0.2)
            after = subject(port, ca, "localhost")
        pong = await ws.ping()
        await asyncio.wait_for(pong, 10)
        await ws.send(message)
        print("reload", before, "->", after, flush=True)


def main():
    mode, port, ca = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode == "wss":
        asyncio.run(wss(port, ca, sys.argv[4], sys.argv[5]))
    elif mode == "https":
        https(port, ca, sys.argv[4])
    elif mode == "subject":
        print("subject", subject(port, ca, sys.argv[4]), flush=True)
    elif mode == "reload":
        asyncio.run(reload(port, ca, sys.argv[4], sys.argv[5]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
