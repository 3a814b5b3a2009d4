#!/usr/bin/env python3
"""The floor of a whole write over TCP or a pseudo-terminal as this machine gives it.

The least any updater can do against the simulator: the probe, the erase and
the pause after it, then every sending (a burst, or an address record) sent
and its reply awaited, nothing else: no quiet checks, no progress, no log.
Its wall time is the round trips' floor measured rather than computed, since
a computer that oversleeps a timer now and then (a busy virtual machine)
stretches every round trip, the updater's and this one's alike.

    bench/round_trip_floor.py tcp PORT [IMAGE]   (the board on 127.0.0.1:PORT)
    bench/round_trip_floor.py pty PATH [IMAGE]   (the board on the pseudo-terminal PATH)
    bench/round_trip_floor.py PORT [IMAGE]       (as "tcp PORT")

IMAGE is data/firmware.hex unless given. Prints the seconds the write took,
from opening the link to the last reply.
"""
import os
import socket
import sys
import termios
import time
import tty


def frame(body):
    total = sum(body.encode()) & 0xFF
    return f"({body}{total:02X})".encode()


def wire(line):
    # ':' then the record's hex pairs as bytes, as the board takes them.
    return b":" + bytes.fromhex(line[1:])


def awaits_reply(line):
    # The last record of a burst (address field ending F0) and address records.
    return line[5:7] == "F0" or line[7:9] == "04"


class TcpLink:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", int(port)))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        self.sock.sendall(data)

    def receive(self):
        chunk = self.sock.recv(4096)
        # Acknowledge at once, as the updater does where the system lets it.
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        return chunk


class PtyLink:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        # Raw, 9600 8N1 as the board's line is set; a pseudo-terminal keeps
        # no pace, but no byte may be echoed, translated or held for a line.
        tty.setraw(self.fd)
        attributes = termios.tcgetattr(self.fd)
        attributes[2] = (attributes[2] & ~(termios.CSIZE | termios.PARENB | termios.CSTOPB)) | termios.CS8
        attributes[2] |= termios.CLOCAL | termios.CREAD
        attributes[4] = attributes[5] = termios.B9600
        attributes[6][termios.VMIN] = 1
        attributes[6][termios.VTIME] = 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attributes)

    def send(self, data):
        while data:
            data = data[os.write(self.fd, data):]

    def receive(self):
        try:
            return os.read(self.fd, 4096)
        except OSError:
            return b""


def link_and_image(args):
    """The link to open (a class and its address) and the image, from the arguments."""
    if args and args[0] in ("tcp", "pty") and len(args) >= 2:
        kind, address, rest = (TcpLink if args[0] == "tcp" else PtyLink), args[1], args[2:]
    elif args and args[0].isdigit():
        kind, address, rest = TcpLink, args[0], args[1:]
    else:
        raise SystemExit(__doc__)
    return kind, address, rest[0] if rest else "data/firmware.hex"


def read_reply(link, pending):
    while b")" not in pending:
        chunk = link.receive()
        if not chunk:
            raise SystemExit("the board closed the link")
        pending += chunk
    end = pending.index(b")") + 1
    return pending[:end], pending[end:]


def main():
    kind, address, image = link_and_image(sys.argv[1:])
    lines = [line.strip() for line in open(image) if line.startswith(":")]
    start = time.monotonic()
    link = kind(address)
    pending = b""
    link.send(frame("%P"))
    _, pending = read_reply(link, pending)
    link.send(frame("%F1"))
    _, pending = read_reply(link, pending)
    time.sleep(0.5)
    unsent = b""
    for line in lines:
        unsent += wire(line)
        if awaits_reply(line):
            link.send(unsent)
            unsent = b""
            reply, pending = read_reply(link, pending)
            if reply != b"(N)":
                raise SystemExit(f"the board answered {reply!r}")
    if unsent:
        link.send(unsent)
    print(f"{time.monotonic() - start:.2f}")


if __name__ == "__main__":
    main()
