#!/usr/bin/env python3
"""Draws resources/launcher.ico, the prebuilt launchers' default icon: a ring on a
rounded square at 16x16 and 32x32, 16 colours each (about 1 KiB, since every
launcher carries it). Run it again after changing the drawing; the .ico is kept in
the repository so that a build needs no Python for it."""

import struct
import sys
from pathlib import Path

OUTPUT = Path(__file__).resolve().parents[1] / "resources" / "launcher.ico"

# The 16-colour palette (B, G, R, 0); only the first four are used.
PALETTE = [(0, 0, 0), (0x6B, 0x3A, 0x12), (0xFF, 0xFF, 0xFF), (0x2A, 0xA0, 0xF0)] + [(0, 0, 0)] * 12
BACKGROUND, RING, ACCENT = 1, 2, 3


def pixel(x, y, size):
    """Colour index at the pixel's centre, or None where the icon is transparent."""
    u, v = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1  # -1..1, y downwards
    corner = 0.35
    dx, dy = max(abs(u) - (1 - corner), 0), max(abs(v) - (1 - corner), 0)
    if dx * dx + dy * dy > corner * corner:
        return None
    radius = (u * u + v * v) ** 0.5
    if 0.38 <= radius <= 0.68 and not (u > 0.25 and abs(v) < 0.22):
        return RING
    if radius < 0.2:
        return ACCENT
    return BACKGROUND


def image(size):
    """The icon's DIB: header with doubled height, palette, 4-bit colours, mask."""
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours, mask = bytearray(), bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        row, bits = bytearray(colour_row), bytearray(mask_row)
        for x in range(size):
            index = pixel(x, y, size)
            if index is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colours += row
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(colours) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for b, g, r in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def main():
    images = [image(16), image(32)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits in zip((16, 32), images):
        data += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(bits), offset)
        offset += len(bits)
    OUTPUT.write_bytes(data + b"".join(images))
    print(f"{OUTPUT}: {len(data) + sum(map(len, images))} bytes")


if __name__ == "__main__":
    sys.exit(main())
