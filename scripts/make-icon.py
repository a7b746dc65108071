#!/usr/bin/env python3
"""Writes resources/app.ico: a 16x16 and a 32x32 image, both 8 bits per pixel.

The picture is a padlock over a box: the product opens encrypted archives. Run from the checkout:
    python3 scripts/make-icon.py resources/app.ico
"""
import struct
import sys

# Palette index -> (blue, green, red); the rest of the 256 entries stay black.
PALETTE = {0: (0, 0, 0), 1: (40, 90, 160), 2: (80, 170, 230), 3: (30, 150, 200), 4: (230, 230, 230)}


def pixel(x, y, size):
    """Palette index of pixel (x, y), y counted from the top; None is transparent."""
    u, v = x * 32 // size, y * 32 // size
    # Box: the lower part, dark frame with a lighter face.
    if 14 <= v <= 29 and 4 <= u <= 27:
        if v in (14, 29) or u in (4, 27):
            return 1
        return 2 if not (19 <= v <= 23 and 14 <= u <= 17) else 4
    # Shackle of the padlock: an arch above the box.
    if 3 <= v <= 13 and 8 <= u <= 23:
        outer = (u - 15.5) ** 2 / 7.5 ** 2 + (v - 13) ** 2 / 10 ** 2 <= 1
        inner = (u - 15.5) ** 2 / 4.5 ** 2 + (v - 13) ** 2 / 7 ** 2 <= 1
        if outer and not inner:
            return 3
    return None


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("<BBBB", *PALETTE.get(i, (0, 0, 0)), 0) for i in range(256))
    xor_rows, and_rows = [], []
    and_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bottom-up rows
        row = bytearray()
        mask = bytearray(and_stride)
        for x in range(size):
            index = pixel(x, y, size)
            row.append(index or 0)
            if index is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor_rows.append(bytes(row))  # 8-bit rows of 16 or 32 bytes are already 4-byte aligned
        and_rows.append(bytes(mask))
    return header + palette + b"".join(xor_rows) + b"".join(and_rows)


def main(path):
    images = [image(16), image(32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/app.ico")
