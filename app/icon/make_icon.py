#!/usr/bin/env python3
"""Draws the Kavrin icon (a song list with a music note on a rounded tile) and writes it as
app.ico (one 128x128 image, 32 bits per pixel, BMP form) and kavrin.png. Standard library only.

Usage: make_icon.py ICO_PATH PNG_PATH
"""
import math
import struct
import sys
import zlib

SIZE = 128
SS = 4  # samples per pixel side, for smooth edges


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def inside_ellipse(x, y, cx, cy, rx, ry, angle):
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x - cx, y - cy
    u = dx * c + dy * s
    v = -dx * s + dy * c
    return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0


def inside_rect(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def inside_beam(x, y):
    # slanted beam joining the two stems' tops
    if not (70 <= x <= 110):
        return False
    top = 30 + (x - 70) * (-8 / 40)
    return top <= y <= top + 10


def sample(x, y):
    """Colour (r, g, b, a) of one point of the picture, in 0..1."""
    if not inside_round_rect(x, y, 4, 4, 124, 124, 22):
        return (0, 0, 0, 0)
    # tile: warm gradient from top to bottom
    t = y / SIZE
    r = 0.98 - 0.10 * t
    g = 0.86 - 0.24 * t
    b = 0.55 - 0.20 * t
    colour = (r, g, b)
    # list rows on the left, with numbered dots
    for i, row_y in enumerate((34, 58, 82)):
        if inside_rect(x, y, 38, row_y, 62, row_y + 8):
            colour = (1.0, 0.98, 0.92)
        if (x - 24) ** 2 + (y - (row_y + 4)) ** 2 <= 36:
            colour = (0.55, 0.10, 0.08)
    if inside_rect(x, y, 18, 104, 62, 110):
        colour = (1.0, 0.98, 0.92)
    # music note on the right: two heads, two stems and a beam
    note = (0.45, 0.06, 0.05)
    if inside_ellipse(x, y, 76, 92, 10, 7, -0.4) or inside_ellipse(x, y, 102, 84, 10, 7, -0.4):
        colour = note
    if inside_rect(x, y, 82, 30, 86, 90) or inside_rect(x, y, 108, 22, 112, 82):
        colour = note
    if inside_beam(x + 12, y) and x <= 112:
        colour = note
    # thin dark rim
    if not inside_round_rect(x, y, 6, 6, 122, 122, 20):
        colour = (0.55, 0.42, 0.20)
    return (colour[0], colour[1], colour[2], 1.0)


def render():
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [min(255, int(round(c / acc[3] * 255))) for c in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], int(round(alpha * 255))))
        pixels.append(row)
    return pixels


def ico_bytes(pixels):
    # BITMAPINFOHEADER with doubled height (colour rows + AND mask), rows bottom-up, BGRA.
    colour = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_row_bytes = ((SIZE + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + bytes(colour) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw += bytes(p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pixels = render()
    with open(sys.argv[1], 'wb') as f:
        f.write(ico_bytes(pixels))
    with open(sys.argv[2], 'wb') as f:
        f.write(png_bytes(pixels))


if __name__ == '__main__':
    main()
