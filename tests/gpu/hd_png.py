#!/usr/bin/env python3
"""Writes PNG files for the HD image tests with nothing but zlib.

  hd_png.py raw IN.rgba W H OUT.png   raw RGBA bytes (W x H x 4) to an RGBA PNG
  hd_png.py declare W H OUT.png       a ~100-byte PNG whose header declares W x H
                                      (one truncated image chunk: decoding fails)
"""
import struct
import sys
import zlib


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def header(width: int, height: int) -> bytes:
    # 8-bit RGBA, no interlace.
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))


def write_rgba(path: str, width: int, height: int, rgba: bytes) -> None:
    if len(rgba) != width * height * 4:
        raise SystemExit(f"expected {width * height * 4} bytes, got {len(rgba)}")
    stride = width * 4
    rows = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(header(width, height) + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def write_declared(path: str, width: int, height: int) -> None:
    data = header(width, height) + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main(argv: list) -> None:
    if len(argv) == 6 and argv[1] == "raw":
        with open(argv[2], "rb") as f:
            write_rgba(argv[5], int(argv[3]), int(argv[4]), f.read())
    elif len(argv) == 5 and argv[1] == "declare":
        write_declared(argv[4], int(argv[2]), int(argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
