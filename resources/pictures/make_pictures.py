#!/usr/bin/env python3
"""Draws the About dialog's two pictures as uncompressed palette BMPs:
back.bmp  300 x 200, 8 bits per pixel, 256-entry palette (a pale sky over green hills)
small.bmp  32 x 32, 4 bits per pixel, 16-entry palette (a quill over a sheet)."""
import math
import struct


def bmp(path, width, height, bits, palette, pixel):
    row = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        if bits == 8:
            line.extend(pixel(x, y) for x in range(width))
        else:
            for x in range(0, width, 2):
                line.append((pixel(x, y) << 4) | pixel(x + 1, y))
        line.extend(b"\0" * (row - len(line)))
        data.extend(line)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data),
                       3780, 3780, len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + data)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


# 0..127: sky from pale blue to cream; 128..255: hills from light to deeper green.
sky = [mix((178, 214, 240), (250, 244, 222), i / 127) for i in range(128)]
hills = [mix((196, 232, 170), (104, 168, 96), i / 127) for i in range(128)]
back_palette = sky + hills


def back(x, y):
    ridge1 = 150 + 14 * math.sin(x / 37.0) + 6 * math.sin(x / 11.0 + 1.3)
    ridge2 = 172 + 10 * math.sin(x / 23.0 + 2.0)
    if y >= ridge2:
        return 128 + min(127, 60 + int((y - ridge2) * 2.5))
    if y >= ridge1:
        return 128 + min(127, int((y - ridge1) * 2.0))
    # the sky brightens downwards, with a soft sun at the upper right
    d = math.hypot(x - 250, y - 40)
    glow = max(0.0, 1.0 - d / 90.0)
    return min(127, int(y / ridge1 * 100 + glow * 40))


small_palette = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def small(x, y):
    # a quill across a white sheet with ruled lines
    on_sheet = 4 <= x <= 25 and 6 <= y <= 29
    u = (x - y) / math.sqrt(2)  # distance across the quill's axis
    v = (x + y) / math.sqrt(2)  # along it
    if 14 <= v <= 40 and abs(u + 4) <= max(0.5, (v - 14) / 5) and v <= 38:
        return 12 if abs(u + 4) < 0.8 else 14  # shaft and vane
    if 10 <= v < 14 and abs(u + 4) <= 0.7:
        return 0  # nib
    if on_sheet:
        if x in (4, 25) or y in (6, 29):
            return 8
        return 7 if y % 4 == 1 and 7 <= x <= 22 else 15
    return 7


bmp("back.bmp", 300, 200, 8, back_palette, back)
bmp("small.bmp", 32, 32, 4, small_palette, small)
