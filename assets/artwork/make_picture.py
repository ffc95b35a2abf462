#!/usr/bin/env python3
"""Writes assets/artwork/rx350.bmp: the program's picture, 489 x 458 pixels, 24-bit BMP.

The splash and About windows show it; the build compresses it into the program. The title sits
in a dot-matrix display like the instrument's own; the body below is left empty for the About
window's five link rectangles, where the window writes the addresses the build was configured
with. Text is drawn with the small bitmap font defined here, so the output is the same byte for
byte on every machine and needs nothing but Python 3.
"""
import pathlib
import struct

WIDTH, HEIGHT = 489, 458
OUT = pathlib.Path(__file__).resolve().parent / "rx350.bmp"

# Link rectangles of the About window, bounds inclusive: (x0, x1, y0, y1).
HOTSPOTS = {
    "im": (142, 255, 200, 230),
    "email": (142, 341, 232, 262),
    "shop": (142, 260, 288, 317),
    "web": (142, 370, 318, 345),
    "web2": (142, 370, 346, 372),
}
# The contact lines are not part of the picture: the addresses are configured per build, and
# the About window writes the ones that are set into these rectangles.

# A proportional 5x7 font; rows 7 and 8 hold descenders.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "a": ["....", "....", ".##.", "...#", ".###", "#..#", ".###"],
    "b": ["#...", "#...", "###.", "#..#", "#..#", "#..#", "###."],
    "c": ["....", "....", ".###", "#...", "#...", "#...", ".###"],
    "e": ["....", "....", ".##.", "#..#", "####", "#...", ".###"],
    "h": ["#...", "#...", "###.", "#..#", "#..#", "#..#", "#..#"],
    "i": ["#", ".", "#", "#", "#", "#", "#"],
    "l": ["#.", "#.", "#.", "#.", "#.", "#.", ".#"],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "n": ["....", "....", "###.", "#..#", "#..#", "#..#", "#..#"],
    "o": ["....", "....", ".##.", "#..#", "#..#", "#..#", ".##."],
    "p": ["....", "....", "###.", "#..#", "#..#", "#..#", "###.", "#...", "#..."],
    "r": ["....", "....", "#.##", "##..", "#...", "#...", "#..."],
    "s": ["....", "....", ".###", "#...", ".##.", "...#", "###."],
    "t": ["...", ".#.", "###", ".#.", ".#.", ".#.", "..#"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "w": [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    ".": [".", ".", ".", ".", ".", ".", "#"],
    "@": [".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."],
    "-": ["....", "....", "....", "####", "....", "....", "...."],
    "(": [".#", "#.", "#.", "#.", "#.", "#.", ".#"],
    ")": ["#.", ".#", ".#", ".#", ".#", ".#", "#."],
    " ": ["..", "..", "..", "..", "..", "..", ".."],
}


class Canvas:
    def __init__(self):
        self.pixels = [[(0, 0, 0)] * WIDTH for _ in range(HEIGHT)]

    def fill(self, x0, y0, x1, y1, colour):
        """Fills x0 <= x < x1, y0 <= y < y1."""
        for y in range(max(0, y0), min(HEIGHT, y1)):
            row = self.pixels[y]
            for x in range(max(0, x0), min(WIDTH, x1)):
                row[x] = colour

    def text_width(self, text, scale):
        widths = [len(GLYPHS[c][0]) for c in text]
        return (sum(widths) + len(widths) - 1) * scale if widths else 0

    def text(self, x, y, text, scale, colour):
        """Draws `text` with its top-left at (x, y); returns its box (x0, y0, x1, y1) inclusive."""
        left = x
        bottom = y
        for c in text:
            glyph = GLYPHS[c]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.fill(x + col * scale, y + row * scale,
                                  x + (col + 1) * scale, y + (row + 1) * scale, colour)
                        bottom = max(bottom, y + (row + 1) * scale - 1)
            x += (len(glyph[0]) + 1) * scale
        return left, y, x - scale - 1, bottom

    def write_bmp(self, path):
        stride = (WIDTH * 3 + 3) & ~3
        image = bytearray()
        for y in range(HEIGHT - 1, -1, -1):  # bottom-up
            row = bytearray()
            for r, g, b in self.pixels[y]:
                row += bytes((b, g, r))
            image += row + bytes(stride - len(row))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(image), 2835, 2835, 0, 0)
        path.write_bytes(header + info + image)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def draw():
    canvas = Canvas()
    # Header: a navy gradient, then an amber rule.
    top, bottom = (16, 34, 66), (30, 86, 132)
    for y in range(0, 172):
        canvas.fill(0, y, WIDTH, y + 1, mix(top, bottom, y / 171))
    canvas.fill(0, 172, WIDTH, 175, (236, 146, 36))
    # Body: near white, slightly cooler towards the bottom.
    for y in range(175, HEIGHT):
        canvas.fill(0, y, WIDTH, y + 1, mix((248, 249, 250), (226, 231, 236), (y - 175) / 282))

    # The title on a dot-matrix display: every font pixel is a 7x7 dot, unlit dots glow faintly.
    title, dot = "RX-350", 8
    columns = sum(len(GLYPHS[c][0]) for c in title) + len(title) - 1
    panel_w, panel_h = columns * dot + 2 * 18, 7 * dot + 2 * 14
    px, py = (WIDTH - panel_w) // 2, 26
    canvas.fill(px - 2, py - 2, px + panel_w + 2, py + panel_h + 2, (70, 96, 128))
    canvas.fill(px, py, px + panel_w, py + panel_h, (12, 14, 18))
    x = px + 18
    for c in title:
        glyph = GLYPHS[c]
        for row in range(7):
            for col in range(len(glyph[0])):
                lit = glyph[row][col] == "#"
                dx, dy = x + col * dot, py + 14 + row * dot
                colour = (255, 178, 46) if lit else (46, 36, 24)
                canvas.fill(dx + 1, dy, dx + 6, dy + 7, colour)  # a dot with cut corners
                canvas.fill(dx, dy + 1, dx + 7, dy + 6, colour)
                if lit:
                    canvas.fill(dx + 2, dy + 1, dx + 4, dy + 3, (255, 222, 150))  # highlight
        x += (len(glyph[0]) + 1) * dot
    subtitle = "USB CABLE TESTER"
    canvas.text((WIDTH - canvas.text_width(subtitle, 2)) // 2, 134, subtitle, 2, (186, 214, 238))

    canvas.text((WIDTH - canvas.text_width("(c) RX-350", 1)) // 2, 432, "(c) RX-350", 1,
                (140, 148, 158))
    return canvas


if __name__ == "__main__":
    draw().write_bmp(OUT)
    print(f"wrote {OUT.relative_to(OUT.parents[2])} ({OUT.stat().st_size} bytes)")
