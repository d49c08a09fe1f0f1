#!/usr/bin/env python3
"""An independent model of the mods' companion files (".vn-ext/<base>.<gen>.vnx",
the mod data too large for a card's save tail) and of the 20-byte link record
"vn_host.extlink" that ties a card's tail to one of them. Written from the
format's description alone, with struct and zlib only, so that the C++ host
can be checked against it both ways.

Usage:
  vn_ext.py parse FILE [FILE ...]
        parse each companion file, print its JSON (below) on a line of its
        own, in the order given; a file that breaks a rule prints
        "vn_ext.py: FILE: <rule>" on standard error and exits 1
  vn_ext.py build OUT --base NAME --generation N [--previous N]
                  [--section KEY:VERSION:MIN_READER:HEX]... [--keep-order]
                  [--damage KIND]... [--link LINKOUT] [--tail TAILOUT]
                  [--then OUT ...]
        write a companion file to OUT; LINKOUT receives its 20-byte link
        record, TAILOUT an 880-byte save tail holding that link record alone;
        each --then starts another file with options of its own (one run
        for many files: starting Python is the slow part)
  vn_ext.py link FILE
        print the link record of FILE as lower-case hex
  vn_ext.py damages
        list the damage kinds
  vn_ext.py selftest
        build every damage kind and check that the parser names the rule
        it breaks; prints "ok" and exits 0, or the first mismatch and exits 1

Damage kinds (each breaks exactly one rule; the link record describes the
damaged bytes unless the kind says otherwise):
  unsorted        the first two sections swap places in the table
  data-crc        the first section's data CRC is wrong
  file-crc        the file CRC at 88 is wrong
  truncate        the last byte is missing (the link describes the whole file)
  append          one byte more at the end (the link describes the file
                  without it)
  other-base      the header names another base name (NAME + "x")
  other-generation  the header's generation is one more than the link's
  17-sections     sections are added up to 17 ("zz/pad.N", 1 byte each)
  8193-bytes      a section ("zz/fill") is added that makes the file 8193
                  bytes long

JSON printed by `parse`:
  {"format": 1, "header_size": 96, "generation": u32, "size": u32,
   "count": n, "name": "...", "previous": u32, "file_crc": u32,
   "sections": [{"key": "...", "version": u16, "min_reader": u16,
                 "offset": u32, "size": u32, "crc": u32,
                 "data": lower-case hex}, ...],
   "link": the file's link record, lower-case hex}
"""

import json
import struct
import sys
import zlib

MAGIC = b"VNEX"
FORMAT = 1
HEADER_SIZE = 96
ENTRY_SIZE = 64
KEY_FIELD = 48
NAME_FIELD = 64
MAX_SECTIONS = 16
MAX_FILE = 8192
MAX_ENTRY_DATA = 8192
LINK_SIZE = 20
KEY_CHARS = set(b"abcdefghijklmnopqrstuvwxyz0123456789_-/.")
BASE_CHARS = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-")

DAMAGES = ["unsorted", "data-crc", "file-crc", "truncate", "append", "other-base", "other-generation",
           "17-sections", "8193-bytes"]


def crc32(data):
    return zlib.crc32(bytes(data)) & 0xFFFFFFFF


def valid_base(name):
    """A save's base name: 1 to 63 of A-Z, a-z, 0-9 and "-"."""
    b = name.encode() if isinstance(name, str) else bytes(name)
    return 1 <= len(b) <= 63 and all(c in BASE_CHARS for c in b)


def file_name(base, generation):
    """The companion file's name inside the ".vn-ext" folder."""
    return "%s.%08x.vnx" % (base, generation)


def _encode(base_bytes, generation, previous, entries, file_crc_xor=0, data_crc_xor=None):
    """The file bytes of entries [(key bytes, version, min_reader, data)] in
    the order given."""
    count = len(entries)
    table_end = HEADER_SIZE + ENTRY_SIZE * count
    total = table_end + sum(len(e[3]) for e in entries)
    out = bytearray(total)
    out[0:4] = MAGIC
    struct.pack_into("<HHIIHH", out, 4, FORMAT, HEADER_SIZE, generation, total, count, 0)
    if len(base_bytes) >= NAME_FIELD:
        raise ValueError("a base name takes at most 63 bytes")
    out[20:20 + len(base_bytes)] = base_bytes
    struct.pack_into("<I", out, 84, previous)
    at = table_end
    for i, (key, version, min_reader, data) in enumerate(entries):
        if len(key) >= KEY_FIELD:
            raise ValueError("a key takes at most 47 bytes")
        e = HEADER_SIZE + ENTRY_SIZE * i
        out[e:e + len(key)] = key
        dcrc = crc32(data)
        if data_crc_xor is not None and i == 0:
            dcrc ^= data_crc_xor
        struct.pack_into("<HHIII", out, e + 48, version, min_reader, at, len(data), dcrc)
        out[at:at + len(data)] = data
        at += len(data)
    struct.pack_into("<I", out, 88, (crc32(out) ^ file_crc_xor) & 0xFFFFFFFF)
    return bytes(out)


def _as_bytes(v):
    return v.encode() if isinstance(v, str) else bytes(v)


def build_with_link(base, generation, previous=0, sections=(), sort=True, damage=()):
    """(file bytes, link record) for a file of `sections`, each (key,
    version, min_reader, data), sorted by key unless sort is False, with the
    damage kinds of `damage` applied (see the module's help)."""
    damage = list(damage)
    for d in damage:
        if d not in DAMAGES:
            raise ValueError("unknown damage kind " + d)
    entries = [(_as_bytes(k), int(v), int(m), _as_bytes(d)) for k, v, m, d in sections]
    if sort:
        entries.sort(key=lambda e: e[0])
    if "17-sections" in damage:
        n = 0
        while len(entries) < 17:
            entries.append((b"zz/pad.%02d" % n, 1, 1, bytes([n + 1])))
            n += 1
    if "8193-bytes" in damage:
        used = HEADER_SIZE + ENTRY_SIZE * (len(entries) + 1) + sum(len(e[3]) for e in entries)
        if used >= MAX_FILE + 1:
            raise ValueError("the sections already fill the file")
        entries.append((b"zz/fill", 1, 1, bytes((i * 7 + 3) & 0xFF for i in range(MAX_FILE + 1 - used))))
    if "unsorted" in damage:
        if len(entries) < 2:
            raise ValueError("unsorted needs two sections")
        entries[0], entries[1] = entries[1], entries[0]
    name = _as_bytes(base)
    header_name = name + b"x" if "other-base" in damage else name
    header_gen = (generation + 1) & 0xFFFFFFFF if "other-generation" in damage else generation
    data = _encode(header_name, header_gen, previous, entries, file_crc_xor=0x00A5A500 if "file-crc" in damage else 0,
                   data_crc_xor=0x5A if "data-crc" in damage else None)
    # The link names the generation asked for: the header disagrees with it
    # only under "other-generation".
    lnk = link(data, generation=generation)
    if "truncate" in damage:
        data = data[:-1]
    if "append" in damage:
        data = data + b"\x7f"
    return data, lnk


def build(base, generation, previous=0, sections=(), sort=True, damage=()):
    """The bytes of a companion file (see build_with_link)."""
    return build_with_link(base, generation, previous, sections, sort, damage)[0]


def link(data, generation=None):
    """The 20-byte link record of the file `data`: {1, 1, 0, generation,
    size, CRC-32, count, 0}. The generation and count come from the header
    (generation may be given instead)."""
    data = bytes(data)
    if len(data) < HEADER_SIZE:
        raise ValueError("a file of %d bytes has no header" % len(data))
    gen = struct.unpack_from("<I", data, 8)[0] if generation is None else generation
    count = struct.unpack_from("<H", data, 16)[0]
    return struct.pack("<BBHIIIB3x", 1, 1, 0, gen, len(data), crc32(data), count & 0xFF)


def parse_link(rec):
    """The link record's fields; ValueError when it breaks a rule of its own."""
    rec = bytes(rec)
    if len(rec) != LINK_SIZE:
        raise ValueError("link: %d bytes, not 20" % len(rec))
    b0, b1, pad, gen, size, crc, count = struct.unpack_from("<BBHIIIB", rec, 0)
    if b0 != 1 or b1 != 1:
        raise ValueError("link: bytes 0 and 1 must be 1")
    if pad != 0 or rec[17:20] != b"\0\0\0":
        raise ValueError("link: bytes 2, 3, 17, 18 and 19 must be 0")
    if not 96 <= size <= MAX_FILE:
        raise ValueError("link: size %d outside 96 to 8192" % size)
    if gen == 0:
        raise ValueError("link: generation 0")
    return {"generation": gen, "size": size, "crc": crc, "count": count}


def _key_ok(key):
    return 1 <= len(key) <= KEY_FIELD - 1 and all(c in KEY_CHARS for c in key)


def parse(data, check_file_crc=True):
    """Parses a companion file: a dict of its header fields and sections.
    Raises ValueError naming the rule that the bytes break. The file CRC at
    88 is checked too unless check_file_crc is False (it belongs to the
    admission rather than to the parse)."""
    data = bytes(data)
    size = len(data)
    if size < HEADER_SIZE:
        raise ValueError("size: %d bytes, less than the 96-byte header" % size)
    if data[0:4] != MAGIC:
        raise ValueError("magic: not VNEX")
    fmt, header_size, generation, total, count = struct.unpack_from("<HHIIH", data, 4)
    if fmt != FORMAT:
        raise ValueError("format: %d, not 1" % fmt)
    if header_size != HEADER_SIZE:
        raise ValueError("header size: %d, not 96" % header_size)
    if total != size:
        raise ValueError("total size: header says %d, file holds %d" % (total, size))
    name_field = data[20:20 + NAME_FIELD]
    if b"\0" not in name_field:
        raise ValueError("name: no NUL within 64 bytes")
    if count > MAX_SECTIONS:
        raise ValueError("count: %d sections, at most 16" % count)
    if data[18] != 0:
        raise ValueError("byte 18: not zero")
    table_end = HEADER_SIZE + ENTRY_SIZE * count
    if table_end > size:
        raise ValueError("table: %d entries need %d bytes, the file holds %d" % (count, table_end, size))
    previous, file_crc = struct.unpack_from("<II", data, 84)
    sections = []
    end = table_end
    last_key = None
    for i in range(count):
        e = HEADER_SIZE + ENTRY_SIZE * i
        field = data[e:e + KEY_FIELD]
        if b"\0" not in field:
            raise ValueError("entry %d: key without NUL within 48 bytes" % i)
        key = field[:field.index(b"\0")]
        if not _key_ok(key):
            raise ValueError("entry %d: key %r breaks the key rules" % (i, key))
        version, min_reader, offset, dsize, dcrc = struct.unpack_from("<HHIII", data, e + 48)
        if version == 0 or min_reader == 0:
            raise ValueError("entry %d: version or min_reader zero" % i)
        if not 1 <= dsize <= MAX_ENTRY_DATA:
            raise ValueError("entry %d: size %d outside 1 to 8192" % (i, dsize))
        if offset != end:
            raise ValueError("entry %d: offset %d, the previous data ended at %d" % (i, offset, end))
        if offset + dsize > size:
            raise ValueError("entry %d: data past the end of the file" % i)
        body = data[offset:offset + dsize]
        if crc32(body) != dcrc:
            raise ValueError("entry %d: data CRC" % i)
        if last_key is not None and not key > last_key:
            raise ValueError("entry %d: key %r not after %r (keys ascending)" % (i, key, last_key))
        last_key = key
        end = offset + dsize
        sections.append({"key": key.decode(), "version": version, "min_reader": min_reader, "offset": offset,
                         "size": dsize, "crc": dcrc, "data": body.hex()})
    if end != size:
        raise ValueError("end: %d bytes after the last section's data" % (size - end))
    if check_file_crc:
        zeroed = bytearray(data)
        zeroed[88:92] = b"\0\0\0\0"
        if crc32(zeroed) != file_crc:
            raise ValueError("file CRC at 88")
    return {"format": fmt, "header_size": header_size, "generation": generation, "size": total, "count": count,
            "name": name_field[:name_field.index(b"\0")].decode("latin-1"), "previous": previous,
            "file_crc": file_crc, "sections": sections}


def admit(data, rec, base):
    """The file-side checks of a load's admission on the bytes of the linked
    file: the parse result, or ValueError naming the first check broken."""
    data = bytes(data)
    lk = parse_link(rec)
    if not valid_base(base):
        raise ValueError("base name %r is not valid" % base)
    if len(data) != lk["size"]:
        raise ValueError("length: the file holds %d bytes, the link says %d" % (len(data), lk["size"]))
    if b"\0" not in data[20:20 + NAME_FIELD]:
        raise ValueError("name: no NUL within 64 bytes")
    if crc32(data) != lk["crc"]:
        raise ValueError("link CRC")
    if struct.unpack_from("<I", data, 8)[0] != lk["generation"]:
        raise ValueError("generation: the file's is not the link's")
    if data[20:20 + NAME_FIELD].split(b"\0")[0] != _as_bytes(base):
        raise ValueError("name: not the save's base name")
    p = parse(data)
    if p["count"] != lk["count"]:
        raise ValueError("count: the file holds %d sections, the link says %d" % (p["count"], lk["count"]))
    for s in p["sections"]:
        if s["key"] == "vn_host/content" and (s["version"] != 1 or s["min_reader"] > 1 or s["size"] != 2048):
            raise ValueError("vn_host/content: not version 1, min_reader 1, 2048 bytes")
    return p


def tail_with_link(rec):
    """An 880-byte save tail holding the record "vn_host.extlink" (version 1)
    alone, written by the tail model."""
    import os
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import vn_tail
    return vn_tail.pack([("vn_host.extlink", 1, bytes(rec))])


# ---- The command line ----

def _sample(n, size=None):
    return [("t%d/s%02d" % (k % 3, k), 1 + k % 4, 1 + k % 2,
             bytes(((k * 29 + i * 13) ^ (i >> 2)) & 0xFF for i in range(size or (1 + (k * 97) % 300))))
            for k in range(n)]


# The rule each damage breaks, as parse() or admit() names it.
_EXPECTED = {
    "unsorted": "keys ascending",
    "data-crc": "data CRC",
    "file-crc": "file CRC",
    "truncate": "length",
    "append": "length",
    "other-base": "not the save's base name",
    "other-generation": "generation",
    "17-sections": "count",
    "8193-bytes": "link: size",
}


def selftest():
    base = "DAZADE-0731"
    good, rec = build_with_link(base, 7, 6, _sample(5))
    p = admit(good, rec, base)
    if p["generation"] != 7 or p["previous"] != 6 or p["name"] != base or p["count"] != 5:
        return "the intact file reads back as %r" % {k: p[k] for k in ("generation", "previous", "name", "count")}
    keys = [s["key"] for s in p["sections"]]
    if keys != sorted(keys):
        return "sections not sorted: %r" % keys
    # The largest file: 16 sections, 8192 bytes.
    full = [("f/s%02d" % k, 1, 1, bytes([k]) * ((8192 - 96 - 64 * 16) // 16)) for k in range(16)]
    data, rec = build_with_link(base, 1, 0, full)
    if len(data) != 8192:
        return "the full file holds %d bytes" % len(data)
    admit(data, rec, base)
    for kind in DAMAGES:
        data, rec = build_with_link(base, 7, 6, _sample(5), damage=[kind])
        try:
            admit(data, rec, base)
        except ValueError as e:
            if _EXPECTED[kind] not in str(e):
                return "%s: refused for %r, expected %r" % (kind, str(e), _EXPECTED[kind])
            continue
        return "%s: admitted" % kind
    tail = tail_with_link(link(good))
    if len(tail) != 880 or tail[0:4] != b"VNMC":
        return "the tail holding the link is not a VNMC tail"
    return None


def _section_arg(text):
    parts = text.split(":")
    if len(parts) != 4:
        raise ValueError("a section is KEY:VERSION:MIN_READER:HEX, not " + text)
    return parts[0], int(parts[1], 0), int(parts[2], 0), bytes.fromhex(parts[3])


def _build_cli(argv):
    groups = [[]]
    for a in argv:
        if a == "--then":
            groups.append([])
        else:
            groups[-1].append(a)
    for g in groups:
        _build_one(g)


def _build_one(args):
    if not args:
        raise ValueError("build needs OUT")
    out = args[0]
    opts = {"base": None, "generation": None, "previous": 0, "sections": [], "sort": True, "damage": [],
            "link": None, "tail": None}
    i = 1
    while i < len(args):
        a = args[i]
        if a == "--keep-order":
            opts["sort"] = False
            i += 1
            continue
        if i + 1 >= len(args):
            raise ValueError(a + " needs a value")
        v = args[i + 1]
        if a == "--base":
            opts["base"] = v
        elif a == "--generation":
            opts["generation"] = int(v, 0)
        elif a == "--previous":
            opts["previous"] = int(v, 0)
        elif a == "--section":
            opts["sections"].append(_section_arg(v))
        elif a == "--damage":
            opts["damage"].append(v)
        elif a == "--link":
            opts["link"] = v
        elif a == "--tail":
            opts["tail"] = v
        else:
            raise ValueError("unknown option " + a)
        i += 2
    if opts["base"] is None or opts["generation"] is None:
        raise ValueError("build needs --base and --generation")
    data, rec = build_with_link(opts["base"], opts["generation"], opts["previous"], opts["sections"], opts["sort"],
                                opts["damage"])
    with open(out, "wb") as f:
        f.write(data)
    if opts["link"]:
        with open(opts["link"], "wb") as f:
            f.write(rec)
    if opts["tail"]:
        with open(opts["tail"], "wb") as f:
            f.write(tail_with_link(rec))


def main(argv):
    try:
        if len(argv) >= 3 and argv[1] == "parse":
            lines = []
            for name in argv[2:]:
                with open(name, "rb") as f:
                    data = f.read()
                try:
                    p = parse(data)
                except ValueError as e:
                    print("vn_ext.py: %s: %s" % (name, e), file=sys.stderr)
                    return 1
                p["link"] = link(data).hex()
                lines.append(json.dumps(p))
            print("\n".join(lines))
            return 0
        if len(argv) >= 3 and argv[1] == "build":
            _build_cli(argv[2:])
            return 0
        if len(argv) == 3 and argv[1] == "link":
            with open(argv[2], "rb") as f:
                print(link(f.read()).hex())
            return 0
        if len(argv) == 2 and argv[1] == "damages":
            print("\n".join(DAMAGES))
            return 0
        if len(argv) == 2 and argv[1] == "selftest":
            problem = selftest()
            print(problem or "ok")
            return 1 if problem else 0
    except (ValueError, OSError) as e:
        print("vn_ext.py: %s" % e, file=sys.stderr)
        return 2
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
