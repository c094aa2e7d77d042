#!/usr/bin/env python3
"""Draws the program's icon on the pixel grid of each size and writes it out.

One design at every size: a processor chip, its pins on all four sides, a
navy die lit blue along its top and left edges, a white "Z" across it and a
yellow clock tick below the Z's end. The 32-pixel image is the program's own
16-colour artwork; the 16, 24 and 48-pixel images are drawn for their grids
rather than shrunk, so that no pin smears into a grey halo. Writes
  resources/zarncpu.ico          32x32 first (the program's and the window's
                                 icon), then 16x16 and 48x48, all 16 colours
  resources/icons/NNxNN/zarncpu.png   the hicolor images of 16, 24, 32 and 48
Run it after changing the picture; the outputs are committed.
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
LETTERS = {".": TRANSPARENT, "k": BLACK, "s": SILVER, "n": NAVY, "b": BLUE, "w": WHITE, "y": YELLOW}

# The small sizes, pixel by pixel.
ICON_16 = """
................
....ss.ss.ss....
....ss.ss.ss....
...kkkkkkkkkk...
.sskbbbbbbbbkss.
.sskbwwwwwwnkss.
...kbnnnnwwnk...
.sskbnnnwwnnkss.
.sskbnnwwnnnkss.
...kbnwwnnnnk...
.sskbwwwwwwnkss.
.sskbnnnnnnykss.
...kkkkkkkkkk...
....ss.ss.ss....
....ss.ss.ss....
................
"""

ICON_24 = """
........................
.....ss.ss.ss.ss.ss.....
.....ss.ss.ss.ss.ss.....
.....ss.ss.ss.ss.ss.....
....kkkkkkkkkkkkkkkk....
.ssskbbbbbbbbbbbbbbksss.
.ssskbnnnnnnnnnnnnnksss.
....kbnwwwwwwwwwnnnk....
.ssskbnwwwwwwwwwnnnksss.
.ssskbnnnnnnwwwnnnnksss.
....kbnnnnnwwwnnnnnk....
.ssskbnnnnwwwnnnnnnksss.
.ssskbnnnwwwnnnnnnnksss.
....kbnnwwwnnnnnnnnk....
.ssskbnwwwnnnnnnnnnksss.
.ssskbnwwwwwwwwwnnnksss.
....kbnwwwwwwwwwnnnk....
.ssskbnnnnnnnnnnyynksss.
.ssskbnnnnnnnnnnyynksss.
....kkkkkkkkkkkkkkkk....
.....ss.ss.ss.ss.ss.....
.....ss.ss.ss.ss.ss.....
.....ss.ss.ss.ss.ss.....
........................
"""


def grid(text):
    rows = [row for row in text.strip().split("\n")]
    assert all(len(row) == len(rows) for row in rows), "a square grid"
    return [[LETTERS[c] for c in row] for row in rows]


def canvas(size):
    px = [[TRANSPARENT] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour

    return px, rect


# The larger sizes, as the places of their parts on their own grids: pins
# (first, last, step: the left or top edge of each; width; how far from the
# edge they start and end), the body's outline, the die inside it and the
# width of its lit edges, the Z's bars (left, right; top and bottom rows, and
# their height), its diagonal (first row, number of rows, first and last left
# edge, width of each run) and the tick's square.
CHIPS = {
    # The program's own 16-colour artwork.
    32: dict(pins=(7, 24, 3), pin_width=2, pin_reach=(2, 5), body=5, die=6, lit=1,
             z=(10, 21), bars=(10, 20, 2), diagonal=(12, 8, 19, 12, 3), tick=(22, 23)),
    # Six pins a side, three pixels wide, five apart, as the 32-pixel six.
    48: dict(pins=(10, 35, 5), pin_width=3, pin_reach=(2, 8), body=7, die=9, lit=2,
             z=(15, 32), bars=(15, 30, 3), diagonal=(18, 12, 29, 15, 4), tick=(33, 35)),
}


def draw_chip(size):
    chip = CHIPS[size]
    px, rect = canvas(size)
    far = size - 1
    first, last, step = chip["pins"]
    near_end, inner_end = chip["pin_reach"]
    for i in range(first, last + 1, step):
        j = i + chip["pin_width"] - 1
        rect(i, near_end, j, inner_end, SILVER)
        rect(i, far - inner_end, j, far - near_end, SILVER)
        rect(near_end, i, inner_end, j, SILVER)
        rect(far - inner_end, i, far - near_end, j, SILVER)
    rect(chip["body"], chip["body"], far - chip["body"], far - chip["body"], BLACK)
    die, lit = chip["die"], chip["lit"]
    rect(die, die, far - die, far - die, NAVY)
    rect(die, die, far - die, die + lit - 1, BLUE)
    rect(die, die, die + lit - 1, far - die, BLUE)
    # A "Z" across the die.
    left, right = chip["z"]
    top, bottom, bar = chip["bars"]
    rect(left, top, right, top + bar - 1, WHITE)
    rect(left, bottom, right, bottom + bar - 1, WHITE)
    row, rows, x_first, x_last, run = chip["diagonal"]
    for k in range(rows):
        x = x_first - round(k * (x_first - x_last) / (rows - 1))
        rect(x, row + k, x + run - 1, row + k, WHITE)
    # A yellow tick for the clock.
    low, high = chip["tick"]
    rect(low, low, high, high, YELLOW)
    return px


def dib_bytes(px):
    """A 4-bit image with its transparency mask, as an .ico stores it."""
    size = len(px)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    mask_stride = ((size + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for row in reversed(px):  # bottom-up
        nibbles = [0 if c is None else c for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(line + b"\0" * (-len(line) % 4))
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c is None else 0)
        mask <<= mask_stride * 8 - size
        and_rows.append(mask.to_bytes(mask_stride, "big"))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    return header + palette + b"".join(xor_rows) + b"".join(and_rows)


def ico_bytes(pictures):
    images = [dib_bytes(px) for px in pictures]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for px, image in zip(pictures, images):
        entries += struct.pack("<BBBBHHII", len(px) % 256, len(px) % 256, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def png_bytes(px):
    size = len(px)
    raw = b"".join(
        b"\0" + b"".join(bytes((*PALETTE[c], 255)) if c is not None else b"\0\0\0\0" for c in row)
        for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    out = Path(__file__).resolve().parent.parent / "resources"
    pictures = {16: grid(ICON_16), 24: grid(ICON_24), 32: draw_chip(32), 48: draw_chip(48)}
    (out / "zarncpu.ico").write_bytes(ico_bytes([pictures[32], pictures[16], pictures[48]]))
    for size, px in pictures.items():
        folder = out / "icons" / f"{size}x{size}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "zarncpu.png").write_bytes(png_bytes(px))
