#!/usr/bin/env python3
"""Records what the device simulator sends, as the reference for the checks.

record.py ADDRESS BYTES OUT: connects to ADDRESS:8000, sends the start code,
writes everything that arrives to OUT until BYTES have come (or nothing has
come for 5 s), then sends the stop code and closes. Exits 1 when fewer or
more than BYTES arrived.
"""

import socket
import sys

START = b"\x1b\x02\x0d\x00"
STOP = b"\x1b\x03\x0d"


def main():
    address, wanted, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    got = 0
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock, \
            open(out_path, "wb") as out:
        sock.settimeout(10)
        sock.connect((address, 8000))  # a numeric address: no name look-up
        sock.settimeout(5)
        sock.sendall(START)
        while got < wanted:
            try:
                data = sock.recv(1 << 20)
            except socket.timeout:
                break
            if not data:
                break
            out.write(data)
            got += len(data)
        # Anything beyond BYTES would show in a short wait.
        sock.settimeout(0.2)
        try:
            extra = sock.recv(1 << 20)
        except socket.timeout:
            extra = b""
        out.write(extra)
        got += len(extra)
        sock.sendall(STOP)
    if got != wanted:
        print(f"record.py: {got} bytes arrived, {wanted} expected", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
