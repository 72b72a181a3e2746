#!/usr/bin/env python3
# Writes the hand-made seeds of the image store fuzz target, each named after
# what it shows, in the layout of src/firmware/image_store_format.h.
#   tests/fuzz/image_store_seeds.py tests/fuzz/corpus/image_store
import os, struct, sys

def cksum(data):
    # CRC-32/CKSUM without the length (base/crc32_cksum.h).
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc ^ 0xFFFFFFFF

def store(images, length=None, count=None, fmt=1):
    table_end = 32 + 12 * len(images)
    at, table, body = table_end, b"", b""
    for ident, content in images:
        at = (at + 15) // 16 * 16
        table += struct.pack("<III", ident, at, len(content))
        body = body.ljust(at - table_end, b"\0") + content
        at += len(content)
    header = b"KPXIMAGE" + struct.pack("<IIQII", fmt, len(images) if count is None else count,
                                       at if length is None else length, cksum(table), 0)
    return header + table + body

two = [(130, bytes(range(100))), (137, b"\xff" * 7)]
seeds = {
    "two_images": store(two),
    "six_images": store([(i, bytes([i]) * (i % 37)) for i in (132, 134, 137, 140, 141, 130)]),
    "length_says_more": store(two, length=400),
    "count_more_than_entries": store(two, count=9),
    "later_format": store(two, fmt=2),
}
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
