#!/usr/bin/env python3
"""Writes data/firmware.hex: the synthetic firmware image the updater carries.

Three segments of 16-byte data records, each opened by an extended-linear-address
record, then the end-of-file record and a final line break. Data records come in
bursts of 16 that fill one 256-byte block (addresses xx00 .. xxF0). The content
looks like 24-bit program words stored in 32 bits: every fourth byte is 00.
The output is the same on every run (fixed seed).
"""
import random
import sys
from pathlib import Path

SEED = 0x4B545206

# (upper 16 address bits, list of block start addresses)
SEGMENTS = [
    (0x0000, [a for a in range(0x0000, 0x0300, 0x100)] + [a for a in range(0x0600, 0x10000, 0x100)]),
    (0x0001, list(range(0x0000, 0x10000, 0x100))),
    (0x0002, list(range(0x0000, 0x8E00, 0x100))),
]


def record(rtype: int, address: int, data: bytes) -> str:
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def main() -> int:
    rng = random.Random(SEED)
    lines = []
    for upper, blocks in SEGMENTS:
        lines.append(record(0x04, 0x0000, bytes([upper >> 8, upper & 0xFF])))
        for block in blocks:
            for offset in range(0, 0x100, 0x10):
                data = bytearray()
                for _ in range(4):
                    data += bytes([rng.randrange(256), rng.randrange(256), rng.randrange(256), 0x00])
                lines.append(record(0x00, block + offset, bytes(data)))
    lines.append(record(0x01, 0x0000, b""))
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "data" / "firmware.hex"
    out.write_text("\n".join(lines) + "\n", encoding="ascii", newline="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
