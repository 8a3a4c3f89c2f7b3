#!/usr/bin/env python3
"""A device that sends its data in pieces at a fixed period, for bench/run --paced.

pace.py ADDRESS COUNT SIZE PERIOD_MS SENT LIFETIME_S: listens on ADDRESS:8000,
serves one connection: after the start code it sends COUNT pieces of SIZE
bytes, one every PERIOD_MS (on a fixed schedule, so a late piece does not
delay the next ones), then stays silent until the peer has gone. The data is
81-byte call-record lines (CR LF), the same for every run of the same size;
everything sent is written to SENT. Prints "listening" on stderr once it
listens. Exits 0 when everything was sent and the peer has gone, 1 otherwise
(also after LIFETIME_S seconds).
"""

import socket
import sys
import time

START = b"\x1b\x02\x0d\x00"


def records(total):
    """`total` bytes of call-record lines, 81 bytes each with CR LF."""
    out = bytearray()
    n = 0
    while len(out) < total:
        line = (f"{21 + n % 7:02d}.12.26 {n // 3600 % 24:02d}:{n // 60 % 60:02d}:{n % 60:02d} "
                f"00:{n % 60:02d}:{(n * 7) % 60:02d} {200 + n % 50:3d} T{n % 10:02d} "
                f"{4930000000 + n * 7919:012d}")
        out += line.ljust(79).encode("ascii") + b"\r\n"
        n += 1
    return bytes(out[:total])


def main():
    address, count, size, period_ms, sent_path, lifetime = sys.argv[1:7]
    count, size, period = int(count), int(size), float(period_ms) / 1000
    deadline = time.monotonic() + float(lifetime)
    data = records(count * size)
    with open(sent_path, "wb") as f:
        f.write(data)

    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((address, 8000))  # numeric: no name look-up
        server.listen(1)
        print("listening", file=sys.stderr, flush=True)
        server.settimeout(max(0.1, deadline - time.monotonic()))
        conn, _ = server.accept()
    with conn:
        received = b""
        conn.settimeout(max(0.1, deadline - time.monotonic()))
        while START not in received:
            chunk = conn.recv(4096)
            if not chunk:
                return 1
            received += chunk
        conn.setblocking(True)
        begin = time.monotonic()
        for i in range(count):
            due = begin + i * period
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            conn.sendall(data[i * size:(i + 1) * size])
        # Until the peer has gone: it closes (or resets) after its stop code.
        conn.settimeout(1)
        while time.monotonic() < deadline:
            try:
                if not conn.recv(4096):
                    return 0
            except socket.timeout:
                continue
            except ConnectionResetError:
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
