#!/usr/bin/env python3
"""Draws the General page's artwork: the six state lamps (icons, 16x16 and 32x32) and the four
traffic lights (bitmaps, 113x114), all with 16 colours. Run it from anywhere; it writes the files
next to itself. The files are kept in the source tree, so the build does not need Python.

The tests of the page read pixels at the lamp centres (LAMP_X, LAMP_Y) and the centres of the
state lamps: keep them in step when the drawing changes."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# 16 colours: the classic ones, with purple and teal replaced by amber and dark amber. The light
# stands on white, the colour of a property page's body.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (255, 176, 0), (128, 88, 0), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, DARK_GREEN, OLIVE, NAVY, AMBER, DARK_AMBER, SILVER = range(8)
GREY, RED, GREEN, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# Lamp id: (fill, rim, highlight, file)
LAMPS = {
    213: (DARK_GREEN, BLACK, GREEN, "state_active.ico"),
    223: (GREEN, DARK_GREEN, WHITE, "state_complete.ico"),
    215: (GREY, BLACK, SILVER, "state_disabled.ico"),
    216: (NAVY, BLACK, BLUE, "state_idle.ico"),
    217: (RED, DARK_RED, WHITE, "state_error.ico"),
    222: (YELLOW, OLIVE, WHITE, "state_failed.ico"),
}

LIGHT_W, LIGHT_H = 113, 114
LAMP_X = 56
LAMP_Y = (21, 57, 93)   # red, amber, green
LAMP_R = 14
# Bitmap id: which lamp is lit (0 red, 1 amber, 2 green, None dark), file
LIGHTS = {
    203: (2, "light_green.bmp"),
    204: (0, "light_red.bmp"),
    218: (1, "light_amber.bmp"),
    205: (None, "light_dark.bmp"),
}
LIT = (RED, AMBER, GREEN)
UNLIT = (DARK_RED, DARK_AMBER, DARK_GREEN)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)


def pack_4bpp(pixels, width, height):
    """Bottom-up rows of 4-bit indexes, each row padded to 4 bytes."""
    stride = ((width * 4 + 31) // 32) * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            v = pixels[y][x] & 15
            if x % 2 == 0:
                row[x // 2] |= v << 4
            else:
                row[x // 2] |= v
        out += row
    return bytes(out)


def pack_mask(mask, width, height):
    """Bottom-up rows of 1-bit transparency (1 = transparent), each row padded to 4 bytes."""
    stride = ((width + 31) // 32) * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if mask[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 0)


def draw_lamp(size, fill, rim, highlight):
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.25
    rim_width = 1.0 if size <= 16 else 2.0
    hx, hy, hr = c - r * 0.4, c - r * 0.4, max(1.0, r * 0.22)
    pixels = [[0] * size for _ in range(size)]
    mask = [[1] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d > r:
                continue
            mask[y][x] = 0
            if d > r - rim_width:
                pixels[y][x] = rim
            elif math.hypot(x - hx, y - hy) <= hr:
                pixels[y][x] = highlight
            else:
                pixels[y][x] = fill
    # The centre keeps the lamp's own colour: the tests read it there.
    m = size // 2
    for y in (m - 1, m):
        for x in (m - 1, m):
            pixels[y][x] = fill
    return pixels, mask


def write_icon(path, fill, rim, highlight):
    images = []
    for size in (16, 32):
        pixels, mask = draw_lamp(size, fill, rim, highlight)
        xor = pack_4bpp(pixels, size, size)
        andm = pack_mask(mask, size, size)
        data = info_header(size, size * 2, len(xor) + len(andm)) + palette_bytes() + xor + andm
        images.append((size, data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
        blobs += data
    with open(path, "wb") as f:
        f.write(header + entries + blobs)


def rounded_rect_inside(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def draw_light(lit):
    pixels = [[WHITE] * LIGHT_W for _ in range(LIGHT_H)]
    left, top, right, bottom = 34, 2, 78, 111
    for y in range(LIGHT_H):
        for x in range(LIGHT_W):
            if rounded_rect_inside(x, y, left, top, right, bottom, 8):
                inner = rounded_rect_inside(x, y, left + 2, top + 2, right - 2, bottom - 2, 6)
                pixels[y][x] = BLACK if inner else GREY
    # Visors: a grey arc above each lamp.
    for k, cy in enumerate(LAMP_Y):
        lamp_on = lit == k
        colour = LIT[k] if lamp_on else UNLIT[k]
        for y in range(cy - LAMP_R - 3, cy + LAMP_R + 1):
            for x in range(LAMP_X - LAMP_R - 3, LAMP_X + LAMP_R + 4):
                d = math.hypot(x - LAMP_X, y - cy)
                if d <= LAMP_R:
                    pixels[y][x] = colour
                    if d > LAMP_R - 1.2:
                        pixels[y][x] = GREY if not lamp_on else colour
                    if lamp_on and math.hypot(x - (LAMP_X - 5), y - (cy - 5)) <= 2.5:
                        pixels[y][x] = WHITE
                elif d <= LAMP_R + 3 and y < cy - 4:
                    pixels[y][x] = SILVER
    return pixels


def write_bitmap(path, lit):
    pixels = draw_light(lit)
    bits = pack_4bpp(pixels, LIGHT_W, LIGHT_H)
    info = info_header(LIGHT_W, LIGHT_H, len(bits)) + palette_bytes()
    offset = 14 + len(info)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(file_header + info + bits)


def main():
    for fill, rim, highlight, name in LAMPS.values():
        write_icon(os.path.join(HERE, name), fill, rim, highlight)
    for lit, name in LIGHTS.values():
        write_bitmap(os.path.join(HERE, name), lit)


if __name__ == "__main__":
    main()
