#!/usr/bin/env python3
"""Many devices at once for bench/many: one process, one listener a device.

many.py PREFIX COUNT RATE SECONDS OUT_DIR

Listens on PREFIX.1 to PREFIX.COUNT, port 8000 (PREFIX: the first three parts
of a loopback address). Each connection that sends the start code gets
call-record lines at RATE bytes a second, a tenth of that every 100 ms, for
SECONDS, then nothing more; what it was sent goes to OUT_DIR/sent-N.bin.
Prints "listening" once all listen, and ends when every peer has gone.
"""

import os
import selectors
import socket
import sys
import time

START = b"\x1b\x02\x0d\x00"


def records(number, size):
    out = b""
    while len(out) < size:
        out += (b"21.12.26 10:%02d 00:03:17 %03d T0%d %d" % (number % 60, 200 + number % 50, number % 10,
                                                            4930000000 + number * 7919)).ljust(79) + b"\r\n"
        number += 1
    return out[:size], number


def main():
    prefix, count, rate, seconds, out_dir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    piece = max(1, rate // 10)
    selector = selectors.DefaultSelector()
    for n in range(1, count + 1):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((f"{prefix}.{n}", 8000))
        listener.listen(4)
        listener.setblocking(False)
        selector.register(listener, selectors.EVENT_READ, ("listen", n))
    print("listening", flush=True)
    peers = {}  # socket -> state
    served = 0
    while served < count or peers:
        now = time.monotonic()
        for key, _ in selector.select(timeout=0.01):
            kind, n = key.data
            if kind == "listen":
                conn, _ = key.fileobj.accept()
                conn.setblocking(False)
                selector.register(conn, selectors.EVENT_READ, ("peer", n))
                peers[conn] = {"n": n, "got": b"", "started": None, "next": 0.0, "record": 0,
                               "sent": open(os.path.join(out_dir, f"sent-{n}.bin"), "wb")}
                served += 1
            else:
                conn = key.fileobj
                state = peers[conn]
                try:
                    data = conn.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(conn)
                    state["sent"].close()
                    conn.close()
                    del peers[conn]
                    continue
                state["got"] += data
                if state["started"] is None and START in state["got"]:
                    state["started"] = now
                    state["next"] = now
        for conn, state in list(peers.items()):
            started = state["started"]
            if started is None or now - started >= seconds or now < state["next"]:
                continue
            data, state["record"] = records(state["record"], piece)
            try:
                conn.sendall(data)
                state["sent"].write(data)
            except OSError:
                pass
            state["next"] += 0.1


if __name__ == "__main__":
    main()
