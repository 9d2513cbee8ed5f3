#!/usr/bin/env python3
"""Draws the applet's icons and bitmaps (our own artwork) as .ico and .bmp files.

Run it in this folder: python3 draw_art.py. The files it writes are kept in the repository,
so a build needs no Python.
"""
import math
import struct

# The 16 standard colours of a 4-bit palette.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = VGA


class Canvas:
    def __init__(self, width, height, fill=None):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]   # None = transparent

    def set(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):          # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.set(x, y0, colour); self.set(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.set(x0, y, colour); self.set(x1, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, colour)

    def ring(self, cx, cy, r, width, colour):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - width <= d <= r:
                    self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x = x0 + (x1 - x0) * t
            y = y0 + (y1 - y0) * t
            for dy in range(width):
                for dx in range(width):
                    self.set(int(round(x)) + dx - width // 2, int(round(y)) + dy - width // 2, colour)

    def round_rect(self, x0, y0, x1, y1, r, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                cx = min(max(x, x0 + r), x1 - r)
                cy = min(max(y, y0 + r), y1 - r)
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, colour)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x] is not None:
                    self.set(ox + x, oy + y, other.px[y][x])


def scaled(draw, size):
    """Draws on a 32-unit design grid at `size` pixels."""
    c = Canvas(size, size)
    draw(c, size / 32.0)
    return c


# ---------------------------------------------------------------- file writers

def nearest(colour, palette):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def dib(canvas, bits, palette, for_icon):
    """BITMAPINFOHEADER + palette + pixel rows (+ AND mask for icons)."""
    w, h = canvas.w, canvas.h
    row = ((w * bits + 31) // 32) * 4
    pixels = bytearray()
    for y in reversed(range(h)):
        line = bytearray(row)
        for x in range(w):
            colour = canvas.px[y][x]
            index = nearest(colour, palette) if colour is not None else 0
            if bits == 4:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                line[x] = index
        pixels += line
    mask = bytearray()
    if for_icon:
        mrow = ((w + 31) // 32) * 4
        for y in reversed(range(h)):
            line = bytearray(mrow)
            for x in range(w):
                if canvas.px[y][x] is None:
                    line[x // 8] |= 0x80 >> (x % 8)
            mask += line
    colours = len(palette)
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2 if for_icon else h, 1, bits, 0,
                         len(pixels) + len(mask), 2835, 2835, colours, 0)
    pal = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in palette)
    return header + pal + bytes(pixels) + bytes(mask)


def write_ico(name, images):
    blobs = [dib(c, 4, VGA, True) for c in images]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', c.w % 256, c.h % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    with open(name, 'wb') as f:
        f.write(out + b''.join(blobs))


def write_bmp(name, canvas, bits, palette):
    body = dib(canvas, bits, palette, False)
    offset = 14 + 40 + 4 * len(palette)
    with open(name, 'wb') as f:
        f.write(struct.pack('<2sIHHI', b'BM', 14 + len(body), 0, 0, offset) + body)


# ---------------------------------------------------------------- icons

def envelope(c, s, x, y, w, h, body, edge):
    X = lambda v: int(round(v * s))
    c.rect(X(x), X(y), X(x + w) - 1, X(y + h) - 1, body)
    c.frame(X(x), X(y), X(x + w) - 1, X(y + h) - 1, edge)
    c.line(X(x), X(y), X(x + w / 2), X(y + h * 0.6), edge, max(1, X(1)))
    c.line(X(x + w) - 1, X(y), X(x + w / 2), X(y + h * 0.6), edge, max(1, X(1)))


def draw_applet(c, s):
    # A queue of three letters moving right, with an arrow: mail waiting to go out.
    envelope(c, s, 2, 4, 18, 12, SILVER, GREY)
    envelope(c, s, 6, 9, 18, 12, WHITE, NAVY)
    envelope(c, s, 10, 14, 18, 12, WHITE, NAVY)
    X = lambda v: int(round(v * s))
    c.rect(X(10), X(28), X(24), X(29), RED)
    head = max(2, X(4))
    for i in range(head):
        c.line(X(24) + i, X(28.5) - (head - i), X(24) + i, X(28.5) + (head - i), RED)
    c.disc(X(29), X(6), max(1.5, 3 * s), YELLOW)


def document(c, s, badge):
    X = lambda v: int(round(v * s))
    fold = X(8)
    left, top, right, bottom = X(5), X(2), X(26) - 1, X(30) - 1
    c.rect(left, top, right - fold, bottom, WHITE)
    c.rect(left, top + fold, right, bottom, WHITE)
    for i in range(fold):
        c.line(right - fold + i, top + i, right - fold + i, top + fold, WHITE)
    c.line(left, top, right - fold, top, BLACK)
    c.line(left, top, left, bottom, BLACK)
    c.line(left, bottom, right, bottom, BLACK)
    c.line(right, top + fold, right, bottom, BLACK)
    c.line(right - fold, top, right, top + fold, BLACK)
    c.line(right - fold, top, right - fold, top + fold, GREY)
    c.line(right - fold, top + fold, right, top + fold, GREY)
    if s >= 0.9:
        for row in (12, 16, 20):
            c.line(X(8), X(row), X(19), X(row), GREY)
    badge(c, s)


def badge_new(c, s):          # green plus: a new message waiting
    X = lambda v: int(round(v * s))
    c.disc(X(22), X(23), 8 * s, GREEN)
    c.rect(X(21), X(18), X(23) - 1, X(28) - 1, WHITE)
    c.rect(X(17), X(22), X(27) - 1, X(24) - 1, WHITE)


def badge_next(c, s):         # clock: deferred to a later attempt
    X = lambda v: int(round(v * s))
    c.disc(X(22), X(23), 8 * s, NAVY)
    c.disc(X(22), X(23), 6 * s, WHITE)
    c.line(X(22), X(23), X(22), X(18.5), BLACK, max(1, X(1)))
    c.line(X(22), X(23), X(25.5), X(23), BLACK, max(1, X(1)))


def badge_busy(c, s):         # padlock: being sent, locked
    X = lambda v: int(round(v * s))
    c.ring(X(22), X(19.5), 4.2 * s, max(1.2, 1.6 * s), MAROON)
    c.rect(X(16), X(20), X(28) - 1, X(30) - 1, RED)
    c.frame(X(16), X(20), X(28) - 1, X(30) - 1, MAROON)
    c.rect(X(21.5), X(23), X(22.5), X(26), BLACK)


def badge_received(c, s):     # arrow down into the page: received by POP3
    X = lambda v: int(round(v * s))
    c.disc(X(22), X(23), 8 * s, TEAL)
    c.rect(X(21), X(17), X(23) - 1, X(23), WHITE)
    head = max(2, X(5))
    for i in range(head):
        c.line(X(22) - (head - i), X(23) + i, X(22) + (head - i) - 1, X(23) + i, WHITE)


def lamp(colour, rim):
    def draw(c, s):
        X = lambda v: int(round(v * s))
        c.disc(16 * s, 16 * s, 14.5 * s, rim)
        c.disc(16 * s, 16 * s, 12.5 * s, colour)
        c.disc(12 * s, 11 * s, 3 * s, WHITE if colour not in (YELLOW, LIME) else WHITE)
    return draw


def icon(name, draw):
    write_ico(name, [scaled(draw, 32), scaled(draw, 16)])


# ---------------------------------------------------------------- bitmaps

def traffic_light(lit):
    """113 x 114: a housing with red, amber and green lamps; `lit` names the one that shines."""
    c = Canvas(113, 114, SILVER)
    c.round_rect(30, 2, 82, 111, 10, BLACK)
    c.round_rect(33, 5, 79, 108, 8, GREY)
    lamps = [('red', 22, RED, MAROON), ('amber', 56, YELLOW, OLIVE), ('green', 90, LIME, GREEN)]
    for which, cy, on, off in lamps:
        c.disc(56.5, cy, 15, BLACK)
        c.disc(56.5, cy, 13, on if lit == which else off)
        if lit == which:
            c.disc(51, cy - 5, 3.5, WHITE)
    c.rect(53, 111, 59, 113, BLACK)
    return c


GLYPHS = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'I': ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'W': ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    ' ': ["00000"] * 7,
}


def text(c, x, y, words, scale, colour, shadow=None):
    for ch in words:
        glyph = GLYPHS[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == '1':
                    if shadow is not None:
                        c.rect(x + gx * scale + 2, y + gy * scale + 2, x + gx * scale + scale + 1,
                               y + gy * scale + scale + 1, shadow)
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == '1':
                    c.rect(x + gx * scale, y + gy * scale, x + gx * scale + scale - 1,
                           y + gy * scale + scale - 1, colour)
        x += 6 * scale
    return x


def logo():
    """298 x 70, 256 colours: a blue band with the product's name and the maker's."""
    w, h = 298, 70
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            t = (x * 64 // w) / 63.0          # 64 steps keep the palette small
            c.px[y][x] = (int(10 + 20 * t), int(40 + 90 * t), int(110 + 100 * t - (20 if y >= h // 2 else 0)))
    # A stack of letters on the left, like the applet icon.
    for i, (dx, dy) in enumerate([(10, 10), (18, 20), (26, 30)]):
        body = (200 + i * 20, 200 + i * 20, 210 + i * 15)
        c.rect(dx, dy, dx + 36, dy + 24, body)
        c.frame(dx, dy, dx + 36, dy + 24, (20, 40, 90))
        c.line(dx, dy, dx + 18, dy + 14, (20, 40, 90))
        c.line(dx + 36, dy, dx + 18, dy + 14, (20, 40, 90))
    end = text(c, 78, 12, "POSTRIDER", 4, (255, 255, 255), (5, 25, 70))
    text(c, 80, 52, "KORVANE SOFTWARE", 1, (220, 235, 255))
    c.rect(78, 46, end - 4, 47, (255, 200, 40))
    palette = sorted({p for row in c.px for p in row})
    if len(palette) > 256:
        raise SystemExit("logo uses %d colours" % len(palette))
    palette += [(0, 0, 0)] * (256 - len(palette))
    return c, palette


def main():
    icon('applet.ico', draw_applet)
    for name, badge in (('doc_new', badge_new), ('doc_next', badge_next), ('doc_busy', badge_busy),
                        ('doc_received', badge_received)):
        icon(name + '.ico', lambda c, s, b=badge: document(c, s, b))
    # The General page's state lamps and traffic lights: draw_general_art.py.
    canvas, palette = logo()
    write_bmp('logo.bmp', canvas, 8, palette)


if __name__ == '__main__':
    main()
