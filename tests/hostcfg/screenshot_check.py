#!/usr/bin/env python3
"""Checks one saved screenshot pair on its own terms: the PNG passes
`pngcheck -v`, and decoding it here (chunks, zlib and the five row filters)
gives back the source pixels; the JSON, read keeping its key order, equals
the expected object key for key, in the same order.

  screenshot_check.py PNG RGB WIDTH HEIGHT JSON EXPECTED_JSON_TEXT

Prints "ok" or the first difference, and exits 0 only for "ok".
"""
import json
import struct
import subprocess
import sys
import zlib


def fail(message):
    print(message)
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 2 or interlace != 0:
        fail("not 8-bit RGB: depth %d colour %d interlace %d" % (depth, colour, interlace))
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                line[x] = (line[x] + paeth(a, b, c)) & 255
            elif kind != 0:
                fail("unknown filter %d" % kind)
        out += line
        prev = line
    return width, height, bytes(out)


def main(argv):
    png_path, rgb_path, width, height, json_path, expected_text = argv[1:7]
    check = subprocess.run(["pngcheck", "-v", png_path], capture_output=True, text=True)
    if check.returncode != 0:
        fail("pngcheck: " + check.stdout + check.stderr)
    with open(png_path, "rb") as f:
        w, h, pixels = decode_png(f.read())
    if (w, h) != (int(width), int(height)):
        fail("size %dx%d" % (w, h))
    with open(rgb_path, "rb") as f:
        if pixels != f.read():
            fail("pixels differ")
    with open(json_path) as f:
        got = json.load(f, object_pairs_hook=lambda pairs: pairs)
    expected = json.loads(expected_text, object_pairs_hook=lambda pairs: pairs)
    if got != expected:
        fail("json: got %r\nexpected %r" % (got, expected))
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
