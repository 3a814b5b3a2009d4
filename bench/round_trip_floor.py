#!/usr/bin/env python3
"""The floor of a whole write over TCP as this machine gives it.

The least any updater can do against the simulator: the probe, the erase and
the pause after it, then every sending (a burst, or an address record) sent
and its reply awaited, nothing else: no quiet checks, no progress, no log.
Its wall time is the round trips' floor measured rather than computed, since
a computer that oversleeps a timer now and then (a busy virtual machine)
stretches every round trip, the updater's and this one's alike.

    bench/round_trip_floor.py PORT [IMAGE]    (IMAGE: data/firmware.hex)

Prints the seconds the write took, from connecting to the last reply.
"""
import socket
import sys
import time


def frame(body):
    total = sum(body.encode()) & 0xFF
    return f"({body}{total:02X})".encode()


def wire(line):
    # ':' then the record's hex pairs as bytes, as the board takes them.
    return b":" + bytes.fromhex(line[1:])


def awaits_reply(line):
    # The last record of a burst (address field ending F0) and address records.
    return line[5:7] == "F0" or line[7:9] == "04"


def read_reply(sock, pending):
    while b")" not in pending:
        chunk = sock.recv(4096)
        if not chunk:
            raise SystemExit("the board closed the connection")
        pending += chunk
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
    end = pending.index(b")") + 1
    return pending[:end], pending[end:]


def main():
    port = int(sys.argv[1])
    image = sys.argv[2] if len(sys.argv) > 2 else "data/firmware.hex"
    lines = [line.strip() for line in open(image) if line.startswith(":")]
    start = time.monotonic()
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    sock.sendall(frame("%P"))
    _, pending = read_reply(sock, pending)
    sock.sendall(frame("%F1"))
    _, pending = read_reply(sock, pending)
    time.sleep(0.5)
    unsent = b""
    for line in lines:
        unsent += wire(line)
        if awaits_reply(line):
            sock.sendall(unsent)
            unsent = b""
            reply, pending = read_reply(sock, pending)
            if reply != b"(N)":
                raise SystemExit(f"the board answered {reply!r}")
    if unsent:
        sock.sendall(unsent)
    print(f"{time.monotonic() - start:.2f}")


if __name__ == "__main__":
    main()
