#!/usr/bin/env python3
"""An independent model of checkpoint files ("quicksave_N.vnc": a card block
of 8192 bytes and the companion bytes its tail links, under a 32-byte header
sealed by a CRC-32), of the older bare-block slot files, of a card block's
own CRC-16, and of the recovery snapshot's checksum. Written from the format's
description alone, with struct, zlib and binascii only.

Usage:
  vn_checkpoint.py read FILE
        check FILE as a checkpoint; print one JSON line
        {"companion_size": n, "crc": c, "card_crc16_ok": b, "link": hex}
        or "vn_checkpoint.py: FILE: <rule>" on standard error and exit 1
  vn_checkpoint.py write OUT --card FILE [--companion FILE]
        write a checkpoint of those bytes to OUT
  vn_checkpoint.py legacy FILE
        exit 0 when FILE is a legacy slot file (exactly one card block)
  vn_checkpoint.py snapshot-crc --native FILE --tail FILE [--companion FILE]
        print the recovery snapshot checksum as 8 upper-case hex digits
  vn_checkpoint.py selftest
        check the model against its own rules; prints "ok" and exits 0
"""
import binascii
import json
import os
import struct
import sys
import zlib

HEADER = 32
CARD = 8192
MAX_COMPANION = 8192
MIN_FILE = HEADER + CARD
MAX_FILE = MIN_FILE + MAX_COMPANION
TAIL_AT = 7312
TAIL = 880
CRC16_AT = 7308
LINK_NAME = b"vn_host.extlink"


class Refused(Exception):
    pass


def file_crc(data):
    return zlib.crc32(data[:20] + b"\0\0\0\0" + data[24:]) & 0xFFFFFFFF


def pack(card, companion=b""):
    if len(card) != CARD or len(companion) > MAX_COMPANION:
        raise ValueError("sizes")
    head = b"VNCP" + struct.pack("<III", 1, CARD, len(companion)) + b"1UNV" + struct.pack("<III", 0, 0, 0)
    data = head + card + companion
    crc = file_crc(data)
    return data[:20] + struct.pack("<I", crc) + data[24:]


def unpack(data):
    total = len(data)
    if total < MIN_FILE or total > MAX_FILE:
        raise Refused("size %d" % total)
    magic, fmt, card_size, n, writer, crc, r0, r1 = struct.unpack_from("<4sIII4sIII", data, 0)
    if magic != b"VNCP":
        raise Refused("magic")
    if fmt != 1:
        raise Refused("format")
    if card_size != CARD:
        raise Refused("card size")
    if n > MAX_COMPANION or n != total - MIN_FILE:
        raise Refused("companion size")
    if writer != b"1UNV":
        raise Refused("writer tag")
    if r0 or r1:
        raise Refused("reserved")
    if crc != file_crc(data):
        raise Refused("crc")
    return data[HEADER:MIN_FILE], data[MIN_FILE:]


def card_crc16(card):
    # binascii.crc_hqx is the 0x1021 CRC, most significant bit first.
    body = card[:CRC16_AT] + b"\0\0\0\0" + card[CRC16_AT + 4:]
    return binascii.crc_hqx(body, 0xFFFF) ^ 0xFFFF


def card_crc16_ok(card):
    return struct.unpack_from("<I", card, CRC16_AT)[0] == card_crc16(card)


def fnv(name):
    h = 0x811C9DC5
    for b in name:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def tail_link(card):
    """The 20 bytes of the record "vn_host.extlink" in a VNMC tail, or b""."""
    tail = card[TAIL_AT:TAIL_AT + TAIL]
    linear = tail[:512] + tail[648:]
    if linear[:4] != b"VNMC":
        return b""
    used = struct.unpack_from("<H", linear, 6)[0]
    at = 20
    want = fnv(LINK_NAME)
    while at + 12 <= used:
        rid, _version, size = struct.unpack_from("<IHH", linear, at)
        if rid == want:
            return linear[at + 12:at + 12 + size]
        at += 12 + size
    return b""


def snapshot_crc(native, tail, companion):
    head = b"VNCR" + struct.pack("<IIII", 1, len(native), TAIL, len(companion))
    return zlib.crc32(head + native + tail + companion) & 0xFFFFFFFF


def is_legacy(data):
    return len(data) == CARD


def selftest():
    card = bytes((i * 7 + 3) & 0xFF for i in range(CARD))
    small = pack(card)
    assert unpack(small) == (card, b"")
    # Offsets of a file with a companion part.
    full = pack(card, bytes(range(256)) * 4)
    assert struct.unpack_from("<I", full, 12)[0] == 1024 and len(full) == MIN_FILE + 1024
    # One flipped byte at every offset of the small file.
    for at in range(len(small)):
        bad = bytearray(small)
        bad[at] ^= 0x01
        try:
            unpack(bytes(bad))
        except Refused:
            continue
        raise AssertionError("a flip at %d passed" % at)

    def resealed(b):
        b = bytes(b)
        return b[:20] + struct.pack("<I", file_crc(b)) + b[24:]

    cases = {
        "8224 plus one byte": resealed(small + b"\0"),
        "n of 8193": resealed(small[:12] + struct.pack("<I", 8193) + small[16:] + b"\0" * 8193),
        "wrong writer tag": resealed(small[:16] + b"1UNW" + small[20:]),
        "reserved word": resealed(small[:24] + b"\1" + small[25:]),
    }
    for what, data in cases.items():
        try:
            unpack(data)
        except Refused:
            continue
        raise AssertionError(what + " passed")
    for size, ok in ((8191, False), (8192, True), (8193, False)):
        assert is_legacy(b"\0" * size) == ok, size
    # The card CRC-16 of the test vector "123456789" under 0x1021 from 0xFFFF.
    assert binascii.crc_hqx(b"123456789", 0xFFFF) == 0x29B1
    return "ok"


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def arg(argv, name, default=None):
    if name in argv:
        return argv[argv.index(name) + 1]
    return default


def main(argv):
    if not argv:
        print(__doc__)
        return 2
    cmd = argv[0]
    if cmd == "selftest":
        print(selftest())
        return 0
    if cmd == "read":
        path = argv[1]
        data = read_file(path)
        try:
            card, companion = unpack(data)
        except Refused as e:
            sys.stderr.write("vn_checkpoint.py: %s: %s\n" % (path, e))
            return 1
        print(json.dumps({"companion_size": len(companion), "crc": struct.unpack_from("<I", data, 20)[0],
                          "card_crc16_ok": card_crc16_ok(card), "link": tail_link(card).hex()}))
        return 0
    if cmd == "write":
        card = read_file(arg(argv, "--card"))
        companion = read_file(arg(argv, "--companion")) if arg(argv, "--companion") else b""
        with open(argv[1], "wb") as f:
            f.write(pack(card, companion))
        return 0
    if cmd == "legacy":
        return 0 if is_legacy(read_file(argv[1])) else 1
    if cmd == "snapshot-crc":
        native = read_file(arg(argv, "--native"))
        tail = read_file(arg(argv, "--tail"))
        companion = read_file(arg(argv, "--companion")) if arg(argv, "--companion") else b""
        print("%08X" % snapshot_crc(native, tail, companion))
        return 0
    sys.stderr.write("vn_checkpoint.py: unknown command %s\n" % cmd)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
