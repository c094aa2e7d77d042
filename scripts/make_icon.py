#!/usr/bin/env python3
"""Draws the program's 32x32, 16-colour icon and writes it as .ico and .png.

Run it after changing the picture; both outputs are committed.
"""
import struct
import zlib
from pathlib import Path

# The classic 16-colour palette (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, SILVER, NAVY, BLUE, WHITE, YELLOW = 0, 8, 7, 4, 12, 15, 11
TRANSPARENT = None
SIZE = 32


def draw():
    px = [[TRANSPARENT] * SIZE for _ in range(SIZE)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour

    # Pins on all four sides of a chip.
    for i in range(7, 25, 3):
        rect(i, 2, i + 1, 5, SILVER)
        rect(i, 26, i + 1, 29, SILVER)
        rect(2, i, 5, i + 1, SILVER)
        rect(26, i, 29, i + 1, SILVER)
    rect(5, 5, 26, 26, BLACK)
    rect(6, 6, 25, 25, NAVY)
    rect(6, 6, 25, 6, BLUE)
    rect(6, 6, 6, 25, BLUE)
    # A "Z" across the die.
    rect(10, 10, 21, 11, WHITE)
    rect(10, 20, 21, 21, WHITE)
    for step in range(8):
        x = 19 - step
        y = 12 + step
        rect(x, y, x + 2, y, WHITE)
    # A yellow tick for the clock.
    rect(22, 22, 23, 23, YELLOW)
    return px


def ico_bytes(px):
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for row in reversed(px):  # bottom-up
        nibbles = [0 if c is None else c for c in row]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2)))
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c is None else 0)
        and_rows.append(mask.to_bytes(4, "big"))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(px):
    raw = b"".join(
        b"\0" + b"".join(bytes((*PALETTE[c], 255)) if c is not None else b"\0\0\0\0" for c in row)
        for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    out = Path(__file__).resolve().parent.parent / "resources"
    picture = draw()
    (out / "zarncpu.ico").write_bytes(ico_bytes(picture))
    (out / "zarncpu.png").write_bytes(png_bytes(picture))
