#!/usr/bin/env python3
"""Draws the wizard's 48 x 48 header bitmap (24-bit BMP): a test instrument
with a signal on its screen and an update arrow. Run once; the result is
committed as resources/bitmaps/header_139.bmp."""
import math
import struct
import sys

SIZE, SS = 48, 4  # supersampled 4 x 4 per pixel


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def colour_at(x, y):
    # update arrow: a green disc with a white upward arrow, top right
    if (x - 38) ** 2 + (y - 11) ** 2 <= 8.5 ** 2:
        in_shaft = 36.6 <= x <= 39.4 and 9.5 <= y <= 16.5
        in_head = y >= 5 and y <= 10.5 and abs(x - 38) <= (y - 5) * 0.85
        return (255, 255, 255) if in_shaft or in_head else (46, 160, 67)
    # instrument body
    if rounded_rect(x, y, 3, 14, 45, 41, 4):
        if 7 <= x <= 31 and 18 <= y <= 37:  # screen
            t = (x - 7) / 24.0
            wave = 27.5 - 6.0 * math.sin(t * 2 * math.pi * 1.5)
            if abs(y - wave) <= 1.1:
                return (120, 230, 120)
            if (round(x) - 7) % 6 == 0 or (round(y) - 18) % 5 == 0:
                return (28, 44, 60)
            return (12, 24, 36)
        for py in (20, 28):  # connector ports
            if 35 <= x <= 41 and py <= y <= py + 5:
                return (210, 214, 220) if 36 <= x <= 40 and py + 1 <= y <= py + 4 else (20, 20, 24)
        if (x - 38) ** 2 + (y - 37) ** 2 <= 1.6 ** 2:  # power lamp
            return (240, 170, 40)
        return (40, 70, 120)
    return (255, 255, 255)


def main(path):
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            acc = [0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = colour_at(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    for i in range(3):
                        acc[i] += c[i]
            r, g, b = (round(a / (SS * SS)) for a in acc)
            row += bytes((b, g, r))
        rows.append(row)
    pixels = b"".join(reversed(rows))  # bottom-up; 48 * 3 needs no row padding
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/bitmaps/header_139.bmp")
