#!/usr/bin/env python3
"""An independent writer of language-pack files, written from the formats'
description alone with struct, zlib and zipfile: text files ("text.bin",
versions 1 to 4), picture patch files ("pictures.bin"), bundles (zip archives
or bare text files) and selection files ("vn_lang_selection.dat"). The C++
tests make their fixtures with it; it also seeds the fuzz corpora.

Usage:
  vnlang.py batch SPEC.json OUTDIR
        SPEC is a list of {"out": NAME, "kind": KIND, ...}; each item is
        written to OUTDIR/NAME (one run for many files: starting Python is
        the slow part). Kinds and their fields below.
  vnlang.py lookup SPEC.json OUT
        SPEC is {"pack": TEXTSPEC, "keys": [KEY, ...]}: writes the pack's
        file to OUT's folder as "lookup.bin" and OUT as one line a key:
        "KEY HASH TEXT", the hash in decimal, the text found in hex or "-"
        (keys hold no spaces)
  vnlang.py seeds OUTDIR
        writes the fuzz seeds: OUTDIR/lang_bundle and OUTDIR/lang_pictures
  vnlang.py hash KEY
        prints the key's FNV-1a 32 hash in decimal

Kinds:
  text       a text.bin. "base": "v1".."v4" starts from a valid pack of that
             version (BASES below) whose fields the item's replace. Fields:
             version, lang, name, entries [{"key" or "hash", "text": HEX}],
             keep_order (entries as given, not sorted by hash), glyphs
             [code point or {"cp", "picture": HEX} or {"cp", "font": FONT}],
             glyph_font FONT (every plain code point of glyphs drawn from
             that font), letters [LETTER],
             stretches [[code point, ...]], widths [N] or null, names [cp],
             letters_pad (bytes of padding after the letters, version 4),
             names_pad (bytes before the name table), header {FIELD: N}
             (written over the computed header: count, text, text_end,
             glyphs, cell, reserved, letters_at, letters, stretches_at,
             stretches, pool, widths_at, names_at, names), header_add
             {FIELD: N} (added to the computed field), names_set {"N": cp}
             (the name table up to the highest N, entry N - 1 given, the
             rest 0), long_stretch N (the first stretch replaced by N
             letters), index [N] (the
             stretch index written as given), patch [[OFFSET, HEX]],
             append HEX, truncate N (bytes cut off the end).
             LETTER: {"cp", "code", "kind": "picture" or "composed",
             "advance", "metric", "picture": HEX (72 bytes) or "picture_byte":
             [N, V] (clear but byte N) or "font": FONT, "base", "flags",
             "marks": [[count, fixed, anchor], ...]}; a picture drawn from
             a font takes the font's advance unless "advance" is given.
             FONT: "wqy" (the WenQuanYi 12-pixel bitmap font that
             tools/install-deps.sh puts in the user's cache) or "dejavu"
             (DejaVu Sans at 12 pixels); drawn with FreeType (freetype-py),
             one bit a pixel, baseline below row 9. A missing font file or
             module stops the tool with a message.
  pictures   a pictures.bin: patches [{"sector", "offset", "original": HEX,
             "replacement": HEX, "crc": N (else the CRC of original)}],
             header {"version", "count", "bytes_at"}, append HEX, truncate N
  zip        members [{"name", "text": TEXTSPEC or "pictures": PICSPEC or
             "hex": HEX or "zeros": N, "method": "stored" or "deflated",
             "encrypted": true (the flag bit set), "method_id": N (the
             method field written as N)}]
  selection  lang, name (strings), lang_hex / name_hex (the raw 16 and 32
             byte fields), append HEX
  raw        hex
"""
import copy
import io
import json
import os
import struct
import sys
import zipfile
import zlib

HEADER_SIZE = {1: 64, 2: 80, 3: 88, 4: 112}
HEADER_FIELDS = {  # name: offset of its u32
    "version": 4, "count": 8, "text": 12, "text_end": 64, "glyphs": 68, "cell": 72, "reserved": 76,
    "letters_at": 80, "letters": 84, "stretches_at": 88, "stretches": 92, "pool": 96, "widths_at": 100,
    "names_at": 104, "names": 108,
}


def fnv1a(key):
    h = 0x811C9DC5
    for b in key.encode("utf-8") if isinstance(key, str) else key:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def unhex(s):
    return bytes.fromhex(s) if s else b""


def picture_of(seed):
    """A synthetic 12x12 picture (72 bytes): ink, shadow and clear pixels."""
    out = bytearray()
    for i in range(72):
        lo = (seed + i) % 3
        hi = (seed * 7 + i * 5) % 3
        out.append(lo | (hi << 4))
    return bytes(out)


# The game's own letters for the codes below 77 that the bases redraw.
DIGIT_ZERO = 0x30

BASES = {
    "v1": {"version": 1, "lang": "fr", "name": "Francais",
           "entries": [{"key": "sys/001", "text": "101112ff"}, {"key": "item/000", "text": "1617ff"}]},
    "v2": {"version": 2, "lang": "ja", "name": "Nihongo",
           "entries": [{"key": "sys/001", "text": "f1c50000ff"}, {"key": "item/000", "text": "1617f1c50001ff"}],
           "glyphs": [0x3042, 0x3044, 0x3046]},
    "v3": {"version": 3, "lang": "pl", "name": "Polski",
           "entries": [{"key": "sys/001", "text": "4dff"}, {"key": "item/000", "text": "1617ff"}],
           "glyphs": [0x4E00],
           "letters": [{"cp": 0x30, "code": 0, "kind": "picture", "advance": 8},
                       {"cp": 0x105, "code": 105, "kind": "composed", "base": 48, "flags": 0,
                        "marks": [[2, 0, 1], [0, 0, 0], [0, 0, 0]]}]},
    "v4": {"version": 4, "lang": "ko", "name": "Hangugeo",
           "entries": [{"key": "sys/001", "text": "f1c60000ff"}, {"key": "item/000", "text": "1617f1c50000ff"},
                       {"key": "sys/030", "text": "10fb01ff"}],
           "glyphs": [0xAC00, 0xAC01],
           "letters": [{"cp": 0x30, "code": 0, "kind": "picture", "advance": 8},
                       {"cp": 0x0107, "code": 107, "kind": "picture", "advance": 7},
                       {"cp": 0x0416, "code": 0, "kind": "picture", "advance": 9},
                       {"cp": 0x05D0, "code": 0, "kind": "composed", "base": 16, "flags": 1,
                        "marks": [[1, 1, 3], [0, 0, 0], [0, 0, 0]]}],
           "stretches": [[0x05D0, 0x05D1], [0x0416]],
           "widths": [10, 12],
           "names": [0x4E2D]},
}


# The fonts a picture may be drawn from, by name: where the file lies.
def font_path(name):
    if name == "wqy":
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        return os.path.join(cache, "vorlane-nyra", "fonts", "wenquanyi_9pt.pcf")
    if name == "dejavu":
        return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    raise SystemExit("vnlang.py: unknown font %r (known: wqy, dejavu)" % name)


FONT_PIXELS = 12
BASELINE_ROW = 10  # rows 0-9 above the baseline, 10-11 for descenders
_faces = {}


def font_face(name):
    if name in _faces:
        return _faces[name]
    path = font_path(name)
    if not os.path.isfile(path):
        raise SystemExit("vnlang.py: the font file %s (font %r) is missing; tools/install-deps.sh installs it"
                         % (path, name))
    try:
        import freetype
    except ImportError:
        raise SystemExit("vnlang.py: drawing from a font needs freetype-py (Debian: python3-freetype)")
    face = freetype.Face(path)
    face.set_pixel_sizes(0, FONT_PIXELS)
    _faces[name] = (freetype, face)
    return _faces[name]


def font_glyph(name, cp):
    """The letter `cp` of font `name` as a 72-byte picture (ink 1, clear 0)
    and its advance in pixels."""
    freetype, face = font_face(name)
    if face.get_char_index(cp) == 0:
        raise SystemExit("vnlang.py: font %r has no letter U+%04X" % (name, cp))
    face.load_char(cp, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO)
    g = face.glyph
    bm = g.bitmap
    rows, width, pitch = bm.rows, bm.width, abs(bm.pitch)
    buf = bytes(bm.buffer)
    # Baseline at row 10; a letter taller or wider than the room left is
    # moved into the cell where it fits, else cut at the far edge.
    top = BASELINE_ROW - g.bitmap_top
    top = max(0, min(top, FONT_PIXELS - rows)) if rows <= FONT_PIXELS else 0
    left = max(0, min(g.bitmap_left, FONT_PIXELS - width)) if width <= FONT_PIXELS else 0
    pic = bytearray(72)
    for r in range(min(rows, FONT_PIXELS - top)):
        for c in range(min(width, FONT_PIXELS - left)):
            if bm.pixel_mode == freetype.FT_PIXEL_MODE_MONO:
                on = (buf[r * pitch + c // 8] >> (7 - c % 8)) & 1
            else:
                on = buf[r * pitch + c] >= 128
            if on:
                y, x = top + r, left + c
                pic[y * 6 + x // 2] |= 1 << (4 * (x % 2))
    advance = (g.advance.x + 32) >> 6
    return bytes(pic), advance


def picture_from(d, seed):
    """A dict's picture: "picture" (HEX), "picture_byte" [N, V] (all clear
    but byte N), "font" (drawn from that font), else a synthetic one."""
    if "font" in d:
        return font_glyph(d["font"], d["cp"])[0]
    if "picture" in d:
        return unhex(d["picture"])
    if "picture_byte" in d:
        pic = bytearray(72)
        pic[d["picture_byte"][0]] = d["picture_byte"][1]
        return bytes(pic)
    return picture_of(seed)


def letter_record(l):
    cp = l["cp"]
    code = l.get("code", 0)
    if l.get("kind", "picture") == "picture":
        if "advance" in l:
            advance = l["advance"]
        elif "font" in l:
            advance = max(1, min(15, font_glyph(l["font"], cp)[1]))
        else:
            advance = 8
        metric = l.get("metric", 0)
        picture = picture_from(l, cp)
        rec = struct.pack("<IBBBB", cp, code, advance, 0xFF, metric) + picture
    else:
        marks = b""
        for m in l.get("marks", [[0, 0, 0]] * 3):
            pts = bytes(m[3]) if len(m) > 3 else bytes(16)
            marks += bytes([m[0], m[1], m[2]]) + pts
        rec = struct.pack("<IBBBB", cp, code, l.get("advance", 0), l["base"], l.get("flags", 0)) + marks
    rec = rec + bytes(80 - len(rec))
    assert len(rec) == 80
    return rec


def text_spec(item):
    spec = copy.deepcopy(BASES[item["base"]]) if "base" in item else {}
    for k, v in item.items():
        if k not in ("base", "out", "kind"):
            spec[k] = v
    return spec


def text_bin(item):
    s = text_spec(item)
    if "names_set" in s:
        top = max(int(k) for k in s["names_set"])
        s["names"] = [s["names_set"].get(str(n), 0) for n in range(1, top + 1)]
    if "long_stretch" in s:
        s["stretches"][0] = [0x4E00 + i for i in range(s["long_stretch"])]
    v = s.get("version", 1)
    hs = HEADER_SIZE.get(v, 112)
    entries = []
    for e in s.get("entries", []):
        h = e["hash"] if "hash" in e else fnv1a(e["key"])
        entries.append((h, unhex(e["text"])))
    if not s.get("keep_order"):
        entries.sort(key=lambda x: x[0])
    table = b""
    texts = b""
    for h, t in entries:
        table += struct.pack("<II", h, len(texts))
        texts += t
    text_base = hs + len(table)
    text_end = text_base + len(texts)
    cells = b""
    for g in s.get("glyphs", []):
        if not isinstance(g, dict) and "glyph_font" in s:
            g = {"cp": g, "font": s["glyph_font"]}
        cp, pic = (g["cp"], picture_from(g, g["cp"])) if isinstance(g, dict) else (g, picture_of(g))
        cells += struct.pack("<I", cp) + pic
    letters = b"".join(letter_record(l) for l in s.get("letters", []))
    letters_at = text_end + len(cells)
    body = texts + cells + letters
    f = {"version": v, "count": len(entries), "text": text_base}
    if v >= 2:
        f.update({"text_end": text_end, "glyphs": len(s.get("glyphs", [])), "cell": 76, "reserved": 0})
    if v >= 3:
        f.update({"letters_at": letters_at, "letters": len(s.get("letters", []))})
    if v >= 4:
        end = letters_at + len(letters)
        pad = s.get("letters_pad", (-end) % 4)
        body += bytes(pad)
        stretches_at = end + pad
        stretches = s.get("stretches", [])
        index = [0]
        pool = []
        for st in stretches:
            pool += st
            index.append(len(pool))
        index = s.get("index", index)
        body += b"".join(struct.pack("<I", x) for x in index)
        body += b"".join(struct.pack("<I", x) for x in pool)
        widths = s.get("widths")
        widths_at = 0
        if widths is not None:
            widths_at = stretches_at + 4 * (len(index) + len(pool))
            body += bytes(widths)
        after = hs + len(table) + len(body)
        npad = s.get("names_pad", (-after) % 4)
        body += bytes(npad)
        names = s.get("names", [])
        names_at = after + npad
        body += b"".join(struct.pack("<I", x) for x in names)
        f.update({"stretches_at": stretches_at, "stretches": len(stretches), "pool": len(pool),
                  "widths_at": widths_at, "names_at": names_at, "names": len(names)})
    f.update(s.get("header", {}))
    for k, d in s.get("header_add", {}).items():
        f[k] += d
    header = bytearray(hs)
    header[0:4] = b"VNLG"
    lang = unhex(s["lang_hex"]) if "lang_hex" in s else s.get("lang", "").encode()
    name = unhex(s["name_hex"]) if "name_hex" in s else s.get("name", "").encode()
    header[16:16 + len(lang)] = lang
    header[32:32 + len(name)] = name
    for k, val in f.items():
        at = HEADER_FIELDS[k]
        if at + 4 <= hs:
            header[at:at + 4] = struct.pack("<I", val & 0xFFFFFFFF)
    return finish(bytes(header) + table + body, s)


def finish(data, s):
    data = bytearray(data)
    for at, h in s.get("patch", []):
        b = unhex(h)
        data[at:at + len(b)] = b
    data += unhex(s.get("append", ""))
    if s.get("truncate"):
        data = data[:len(data) - s["truncate"]]
    return bytes(data)


def pictures_bin(s):
    patches = s.get("patches", [])
    table = b""
    bytes_ = b""
    for p in patches:
        orig = unhex(p.get("original", ""))
        rep = unhex(p["replacement"])
        crc = p["crc"] if "crc" in p else crc32(orig)
        length = p.get("length", len(rep))
        table += struct.pack("<IHHII", p["sector"], p["offset"], length, crc, p.get("from", len(bytes_)))
        bytes_ += rep
    h = {"version": 1, "count": len(patches), "bytes_at": 16 + 16 * len(patches)}
    h.update(s.get("header", {}))
    data = b"VNPX" + struct.pack("<III", h["version"], h["count"], h["bytes_at"]) + table + bytes_
    return finish(data, s)


def member_bytes(m):
    if "text" in m:
        return text_bin(m["text"])
    if "pictures" in m:
        return pictures_bin(m["pictures"])
    if "zeros" in m:
        return bytes(m["zeros"])
    return unhex(m.get("hex", ""))


def zip_bytes(s):
    out = io.BytesIO()
    members = s.get("members", [])
    with zipfile.ZipFile(out, "w") as z:
        for m in members:
            method = zipfile.ZIP_STORED if m.get("method", "deflated") == "stored" else zipfile.ZIP_DEFLATED
            info = zipfile.ZipInfo(m["name"], date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, member_bytes(m))
    data = bytearray(out.getvalue())
    # Flags and methods written over the archive's own, in the local header
    # and the central directory both.
    for m in members:
        if not m.get("encrypted") and "method_id" not in m:
            continue
        name = m["name"].encode()
        at = 0
        while True:
            at = data.find(b"PK\x01\x02", at)
            if at < 0:
                break
            nlen = struct.unpack_from("<H", data, at + 28)[0]
            if data[at + 46:at + 46 + nlen] == name:
                local = struct.unpack_from("<I", data, at + 42)[0]
                for base, flag_at, method_at in ((at, 8, 10), (local, 6, 8)):
                    if m.get("encrypted"):
                        flag = struct.unpack_from("<H", data, base + flag_at)[0] | 1
                        struct.pack_into("<H", data, base + flag_at, flag)
                    if "method_id" in m:
                        struct.pack_into("<H", data, base + method_at, m["method_id"])
            at += 4
    return finish(bytes(data), s)


def selection_bytes(s):
    lang = unhex(s["lang_hex"]) if "lang_hex" in s else s.get("lang", "").encode().ljust(16, b"\0")
    name = unhex(s["name_hex"]) if "name_hex" in s else s.get("name", "").encode().ljust(32, b"\0")
    assert len(lang) == 16 and len(name) == 32
    return b"PLS1" + lang + name + unhex(s.get("append", ""))


def build(item):
    kind = item.get("kind", "text")
    if kind == "text":
        return text_bin(item)
    if kind == "pictures":
        return pictures_bin(item)
    if kind == "zip":
        return zip_bytes(item)
    if kind == "selection":
        return selection_bytes(item)
    if kind == "raw":
        return unhex(item.get("hex", ""))
    raise SystemExit("vnlang.py: unknown kind %r" % kind)


def write(path, data):
    with open(path, "wb") as fh:
        fh.write(data)


def lookup(spec, out):
    pack = spec["pack"]
    data = text_bin(pack)
    write(os.path.join(os.path.dirname(out) or ".", "lookup.bin"), data)
    texts = {}
    for e in text_spec(pack).get("entries", []):
        texts[e["hash"] if "hash" in e else fnv1a(e["key"])] = e["text"]
    with open(out, "w") as fh:
        for k in spec["keys"]:
            h = fnv1a(k)
            fh.write("%s %d %s\n" % (k, h, texts.get(h, "-")))


def seeds(outdir):
    bundle = os.path.join(outdir, "lang_bundle")
    pictures = os.path.join(outdir, "lang_pictures")
    os.makedirs(bundle, exist_ok=True)
    os.makedirs(pictures, exist_ok=True)
    pic = {"patches": [{"sector": 3, "offset": 16, "original": "00" * 8, "replacement": "ab" * 8},
                       {"sector": 3, "offset": 40, "original": "00" * 4, "replacement": "cd" * 4},
                       {"sector": 9, "offset": 2000, "original": "00" * 48, "replacement": "ef" * 48}]}
    for base in ("v1", "v2", "v3", "v4"):
        write(os.path.join(bundle, "bare-%s.bin" % base), text_bin({"base": base}))
        write(os.path.join(bundle, "zip-%s.bin" % base),
              zip_bytes({"members": [{"name": "text.bin", "text": {"base": base}}]}))
    write(os.path.join(bundle, "zip-stored-pictures.bin"),
          zip_bytes({"members": [{"name": "text.bin", "text": {"base": "v4"}, "method": "stored"},
                                 {"name": "pictures.bin", "pictures": pic, "method": "stored"}]}))
    write(os.path.join(bundle, "zip-deflated-pictures.bin"),
          zip_bytes({"members": [{"name": "text.bin", "text": {"base": "v3"}},
                                 {"name": "pictures.bin", "pictures": pic}]}))
    write(os.path.join(pictures, "three.bin"), pictures_bin(pic))
    write(os.path.join(pictures, "empty.bin"), pictures_bin({"patches": []}))


def main(argv):
    if len(argv) >= 2 and argv[1] == "batch" and len(argv) == 4:
        with open(argv[2]) as fh:
            items = json.load(fh)
        for item in items:
            write(os.path.join(argv[3], item["out"]), build(item))
    elif len(argv) == 4 and argv[1] == "lookup":
        with open(argv[2]) as fh:
            lookup(json.load(fh), argv[3])
    elif len(argv) == 3 and argv[1] == "seeds":
        seeds(argv[2])
    elif len(argv) == 3 and argv[1] == "hash":
        print(fnv1a(argv[2]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
