#!/usr/bin/env python3
"""Reads one saved-game card block and prints what it holds as one JSON object.

    check_save.py FILE

This parser is deliberately separate from the game's own save code: it reads
the block from the layout alone, so a fault in the writer cannot hide itself
by being repeated in the reader.

Exit status: 0 when the block is valid; 1 when a check fails (the JSON object
then has "valid": false, "error" naming the failed check and "detail" saying
why); 2 when the file cannot be read or the arguments are wrong.

Checks, in this order (the "error" value of each):
  "size"             the file holds exactly 8192 bytes
  "productCode"      bytes 0-1 are "SC"
  "iconDisplay"      byte 2 is 0x11
  "blockCount"       byte 3 is 1
  "reservedHeader"   header bytes 0x44-0x5F are zero
  "titlePadding"     every title byte after the first NUL is NUL
  "title"            the title bytes decode as Shift-JIS
  "crcHighHalf"      the high 16 bits of the CRC word (0x1C8C) are zero
  "crc"              CRC-16/GENIBUS of the block with the CRC word zeroed
                     equals the low half of the CRC word
  "actionMarker"     the tail's action marker is 0 or 0x800B0CB0
  "attributesMarker" the tail's attributes marker is 0 or 0x8009D1B0

JSON keys of a valid block (integers are plain JSON numbers; keep these keys
stable, other tools read them):
  "valid": true, "size": 8192, "crc": stored CRC (low half of the word)
  "header": {
    "productCode": "SC", "iconDisplay", "blockCount",
    "title": the decoded title text, "titleHex": its bytes up to the first NUL,
    "palette": 16 u16, "iconHex": the 128 icon bytes }
  "record": {                                 (block offset 0x100)
    "saveName", "ilkaName": name windows 0 and 1 as byte lists up to, not
        including, the first 0xFF (the whole window when it has none),
    "saveNameTerminated", "ilkaNameTerminated": whether a 0xFF was found,
    "playTimeMinutes" (s32, seconds), "gameTimeMinutes" (s32, seconds),
    "menuLayout" (u8), "reserved1E" (u8), "drawBaseY" (s8),
    "playTimeClass", "currentMapNumber", "menuClampValue", "reserved62" (s16),
    "drawBlendColor" (u32), "categoryCounts" (6 u16),
    "itemNameWindows": the two item-name windows like "saveName" }
  "tail": {                                   (block offset 0x13E4)
    "scriptVariables": 512 u32, "moveLock" (u32), "sceneCode" (u32),
    "fieldFlags" (u32), "gameStateBytes": g_GameState bytes 4-11 (8 u8),
    "currentStoryDay", "pendingStoryDay", "storyDayFlags", "fadeMode" (u8),
    "battleWords": 56 entries, word i as s32, null for the words a save
        leaves out (7 and 27-55),
    "actionMarker", "attributesMarker" (u32), "actionSet", "attributesSet"
        (bool: the marker is its own value),
    "weaponAction": 6 s32 (24 bytes), "armour": 8 u8 }
  "modRegion": { "zero": whether bytes 0x1C90-0x1FFF are all zero,
    "hex": those bytes as hex, or null when zero }
"""

import binascii
import json
import struct
import sys

BLOCK_SIZE = 8192
RECORD = 0x100
TAIL = 0x13E4
CRC = 0x1C8C
MOD_REGION = 0x1C90
MOD_REGION_SIZE = 880
ACTION_MARKER = 0x800B0CB0
ATTRIBUTES_MARKER = 0x8009D1B0
UNSAVED_BATTLE_WORDS = {7} | set(range(27, 56))


class Invalid(Exception):
    def __init__(self, check, detail):
        super().__init__(detail)
        self.check = check
        self.detail = detail


def crc16(block):
    """CRC-16/GENIBUS: polynomial 0x1021, start 0xFFFF, MSB first, result complemented."""
    return binascii.crc_hqx(block, 0xFFFF) ^ 0xFFFF


def name_window(data):
    end = data.find(b"\xff")
    return (list(data if end < 0 else data[:end]), end >= 0)


def u8(b, at):
    return b[at]


def s8(b, at):
    return struct.unpack_from("<b", b, at)[0]


def s16(b, at):
    return struct.unpack_from("<h", b, at)[0]


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def s32(b, at):
    return struct.unpack_from("<i", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def parse_header(b):
    if len(b) != BLOCK_SIZE:
        raise Invalid("size", "the block holds %d bytes, not %d" % (len(b), BLOCK_SIZE))
    if b[0:2] != b"SC":
        raise Invalid("productCode", "product code %s, not 'SC'" % b[0:2].hex())
    if b[2] != 0x11:
        raise Invalid("iconDisplay", "icon display byte 0x%02X, not 0x11" % b[2])
    if b[3] != 1:
        raise Invalid("blockCount", "block count %d, not 1" % b[3])
    reserved = b[0x44:0x60]
    if any(reserved):
        raise Invalid("reservedHeader", "reserved header bytes not zero: %s" % reserved.hex())
    raw = b[4:0x44]
    end = raw.find(b"\x00")
    text = raw if end < 0 else raw[:end]
    if end >= 0 and any(raw[end:]):
        raise Invalid("titlePadding", "title bytes after its NUL are not NUL: %s" % raw.hex())
    try:
        title = text.decode("shift_jis")
    except UnicodeDecodeError as e:
        raise Invalid("title", "the title is not Shift-JIS (%s): %s" % (e.reason, text.hex()))
    return {
        "productCode": "SC",
        "iconDisplay": b[2],
        "blockCount": b[3],
        "title": title,
        "titleHex": text.hex(),
        "palette": [u16(b, 0x60 + 2 * i) for i in range(16)],
        "iconHex": b[0x80:0x100].hex(),
    }


def check_crc(b):
    stored = u32(b, CRC)
    if stored >> 16:
        raise Invalid("crcHighHalf", "CRC word 0x%08X has a non-zero high half" % stored)
    zeroed = bytearray(b)
    zeroed[CRC:CRC + 4] = b"\x00\x00\x00\x00"
    computed = crc16(bytes(zeroed))
    if computed != stored:
        raise Invalid("crc", "stored CRC 0x%04X, computed 0x%04X" % (stored, computed))
    return stored


def parse_record(b):
    r = b[RECORD:TAIL]
    save_name, save_name_end = name_window(r[0x00:0x08])
    ilka_name, ilka_name_end = name_window(r[0x10:0x1D])
    return {
        "saveName": save_name,
        "saveNameTerminated": save_name_end,
        "playTimeMinutes": s32(r, 0x08),
        "gameTimeMinutes": s32(r, 0x0C),
        "ilkaName": ilka_name,
        "ilkaNameTerminated": ilka_name_end,
        "menuLayout": u8(r, 0x1D),
        "reserved1E": u8(r, 0x1E),
        "drawBaseY": s8(r, 0x1F),
        "playTimeClass": s16(r, 0x5C),
        "currentMapNumber": s16(r, 0x5E),
        "menuClampValue": s16(r, 0x60),
        "reserved62": s16(r, 0x62),
        "drawBlendColor": u32(r, 0x64),
        "categoryCounts": [u16(r, 0x10CC + 2 * i) for i in range(6)],
        "itemNameWindows": [name_window(r[0x12C4:0x12D4])[0], name_window(r[0x12D4:0x12E4])[0]],
    }


def parse_tail(b):
    t = b[TAIL:CRC]
    action = u32(t, 2176)
    attributes = u32(t, 2180)
    if action not in (0, ACTION_MARKER):
        raise Invalid("actionMarker", "action marker 0x%08X is neither 0 nor 0x%08X" % (action, ACTION_MARKER))
    if attributes not in (0, ATTRIBUTES_MARKER):
        raise Invalid("attributesMarker",
                      "attributes marker 0x%08X is neither 0 nor 0x%08X" % (attributes, ATTRIBUTES_MARKER))
    # Words 0-6 then 8-26, packed one after the other.
    saved = [w for w in range(56) if w not in UNSAVED_BATTLE_WORDS]
    words = [None] * 56
    for k, w in enumerate(saved):
        words[w] = s32(t, 2072 + 4 * k)
    return {
        "scriptVariables": [u32(t, 4 * i) for i in range(512)],
        "moveLock": u32(t, 2048),
        "sceneCode": u32(t, 2052),
        "fieldFlags": u32(t, 2056),
        "gameStateBytes": list(t[2060:2068]),
        "currentStoryDay": u8(t, 2068),
        "pendingStoryDay": u8(t, 2069),
        "storyDayFlags": u8(t, 2070),
        "fadeMode": u8(t, 2071),
        "battleWords": words,
        "actionMarker": action,
        "attributesMarker": attributes,
        "actionSet": action == ACTION_MARKER,
        "attributesSet": attributes == ATTRIBUTES_MARKER,
        "weaponAction": [s32(t, 2184 + 4 * i) for i in range(6)],
        "armour": list(t[2208:2216]),
    }


def parse(b):
    header = parse_header(b)
    crc = check_crc(b)
    record = parse_record(b)
    tail = parse_tail(b)
    mod = b[MOD_REGION:MOD_REGION + MOD_REGION_SIZE]
    zero = not any(mod)
    return {
        "valid": True,
        "size": len(b),
        "crc": crc,
        "header": header,
        "record": record,
        "tail": tail,
        "modRegion": {"zero": zero, "hex": None if zero else mod.hex()},
    }


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: check_save.py FILE\n")
        return 2
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
    except OSError as e:
        print(json.dumps({"valid": False, "error": "read", "detail": str(e)}))
        return 2
    try:
        result = parse(data)
    except Invalid as e:
        print(json.dumps({"valid": False, "error": e.check, "detail": e.detail}))
        return 1
    # ASCII output (the title's letters as \u escapes) whatever the locale.
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
