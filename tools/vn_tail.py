#!/usr/bin/env python3
"""An independent model of the mods' save tail (the last 880 bytes of an
8192-byte card save block): building tails and reading them back, written from
the format's description alone so that the C++ host can be checked against it
both ways.

Usage:
  vn_tail.py write KIND OUT [KIND OUT ...]
                              write the fixture tail KIND (880 bytes) to OUT
  vn_tail.py parse FILE [FILE ...]
                              parse each 880-byte tail, print its JSON on a
                              line of its own, in the order given
  vn_tail.py kinds            list the fixture kinds

Fixture kinds:
  empty                 880 zero bytes
  records-N             N valid records (0 <= N <= 60), window CRC good
  records-65            the most records a tail can hold: 60 records of size 0
                        (a 65th cannot be reached: 65 headers need 780 of the
                        724 record bytes)
  recovered             valid records, whole CRC wrong
  newer-format          format byte 2
  newer-byte5           format 1, byte 5 non-zero
  format0               format byte 0
  L19, L745             used length out of range
  bad-record-crc        one record CRC wrong, whole CRC right
  bad-record-crc-damaged  the same with the whole CRC wrong too
  size-past-L           the last record's size runs past L, whole CRC right
  size-past-L-damaged   the same with the whole CRC wrong too
  repeated-id           the same id twice, whole CRC right
  repeated-id-damaged   the same with the whole CRC wrong too
  legacy                a legacy tail with all five records
                        (VNLT, VNCT, VNSH, PKEY, SORT)
  legacy-M1+M2...       a legacy tail with the named records only,
                        e.g. legacy-VNCT+SORT
  window-changed        VNMC with a "vn_qol.keys" record; the window holds
                        PKEY and SORT but was changed after its CRC
  window-kept           the same with the window CRC right
  opaque                non-zero bytes that are neither format

JSON printed by `parse` (one object a line, per file):
  {
    "result":  count of entries, -1 (corrupt) or -2 (newer format),
    "entries": [ {"id": u32, "version": u16, "size": u16,
                  "bytes": lowercase hex of the entry's bytes}, ... ]
               in the order the parse found them (empty when result < 0),
    "info":    {"api": u32, "writer": u32, "damaged": 0|1, "lost": n}
               (all zero for a legacy, empty or opaque tail and for the
               format checks that stop before the header is read)
  }
"""

import json
import struct
import sys
import zlib

TAIL_SIZE = 880
WINDOW_OFFSET = 512
WINDOW_SIZE = 136
LINEAR_SIZE = 744
HEADER_SIZE = 20
RECORD_HEADER = 12
MAX_ENTRIES = 64

# name, tail offset, size, magic
LEGACY = [
    ("vn_economy.loot", 0, 32, b"VNLT"),
    ("vn_economy.catalog", 64, 328, b"VNCT"),
    ("vn_economy.shop", 448, 20, b"VNSH"),
    ("vn_qol.keys", 512, 84, b"PKEY"),
    ("vn_qol.sort", 608, 40, b"SORT"),
]


def fnv1a(name):
    """32-bit FNV-1a of the name's bytes, no terminator."""
    if isinstance(name, str):
        name = name.encode()
    h = 0x811C9DC5
    for b in name:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def crc32(data):
    return zlib.crc32(bytes(data)) & 0xFFFFFFFF


def linear_of(tail):
    """The 744-byte linear view: tail bytes 0-511, then 648-879."""
    return bytes(tail[:WINDOW_OFFSET]) + bytes(tail[WINDOW_OFFSET + WINDOW_SIZE:])


def tail_of(linear, window):
    assert len(linear) == LINEAR_SIZE and len(window) == WINDOW_SIZE
    return bytes(linear[:WINDOW_OFFSET]) + bytes(window) + bytes(linear[WINDOW_OFFSET:])


def record_bytes(rid, version, data, crc=None):
    head = struct.pack("<IHH", rid, version, len(data))
    if crc is None:
        crc = crc32(head + bytes(data))
    return head + struct.pack("<I", crc) + bytes(data)


def _as_id(key):
    return key if isinstance(key, int) else fnv1a(key)


def pack(records, window=None, fmt=1, byte5=0, length=None, whole_crc=None, window_crc=None,
         api=1, writer=1, sort=True, raw_records=None, window_after=None):
    """A VNMC tail.

    records: [(name or id, version, data bytes)], sorted by id unless
      sort=False; raw_records (bytes) replaces the packed records when given.
    window: 136 bytes (zeros when None); window_after, when given, is put in
      the window after its CRC was taken (a window changed behind the host).
    length: the L field (default the real used length); whole_crc and
      window_crc override the computed CRCs (an int, or a function of the
      right CRC)."""
    window = bytes(WINDOW_SIZE) if window is None else bytes(window)
    assert len(window) == WINDOW_SIZE
    recs = [(_as_id(k), v, bytes(d)) for k, v, d in records]
    if sort:
        recs.sort(key=lambda r: r[0])
    body = raw_records if raw_records is not None else b"".join(record_bytes(*r) for r in recs)
    used = HEADER_SIZE + len(body)
    if used > LINEAR_SIZE:
        raise ValueError("records need %d bytes, the linear view holds %d" % (used, LINEAR_SIZE))
    L = used if length is None else length
    wcrc = crc32(window)
    if window_crc is not None:
        wcrc = window_crc(wcrc) if callable(window_crc) else window_crc
    lin = bytearray(LINEAR_SIZE)
    lin[0:4] = b"VNMC"
    lin[4] = fmt
    lin[5] = byte5
    struct.pack_into("<HIIHH", lin, 6, L & 0xFFFF, 0, wcrc, api, writer)
    lin[HEADER_SIZE:used] = body
    whole = crc32(lin[:min(max(L, 0), LINEAR_SIZE)])
    if whole_crc is not None:
        whole = whole_crc(whole) if callable(whole_crc) else whole_crc
    struct.pack_into("<I", lin, 8, whole)
    return tail_of(lin, window_after if window_after is not None else window)


def legacy(records=None, fill=None):
    """A legacy fixed-offset tail. records: {magic: data} where data (bytes)
    follows the magic up to the legacy size (padded with a pattern when
    short); None: all five with patterned data."""
    tail = bytearray(TAIL_SIZE)
    for name, off, size, magic in LEGACY:
        key = magic.decode()
        if records is not None and key not in records:
            continue
        data = records.get(key) if records is not None else None
        if data is None:
            seed = fnv1a(name)
            data = bytes((seed >> (8 * (i % 4)) ^ i) & 0xFF for i in range(size - 4))
        payload = (magic + bytes(data))[:size]
        payload += bytes(size - len(payload))
        tail[off:off + size] = payload
    if fill is not None:
        for i in range(TAIL_SIZE):
            if tail[i] == 0:
                tail[i] = fill
    return bytes(tail)


def window_with(keys=True, sort=True, salt=0):
    """A 136-byte window holding legacy PKEY (84 bytes at 0) and SORT (40 at 96)."""
    w = bytearray(WINDOW_SIZE)
    if keys:
        w[0:4] = b"PKEY"
        for i in range(4, 84):
            w[i] = (i * 7 + salt) & 0xFF
    if sort:
        w[96:100] = b"SORT"
        for i in range(100, 136):
            w[i] = (i * 13 + salt) & 0xFF
    return bytes(w)


def parse(tail):
    """Parses an 880-byte tail: (result, entries, info).

    result: the count, -1 corrupt or -2 newer; entries: [(id, version, size,
    bytes)]; info: {"api", "writer", "damaged", "lost"}."""
    tail = bytes(tail)
    if len(tail) != TAIL_SIZE:
        raise ValueError("a tail is %d bytes, not %d" % (TAIL_SIZE, len(tail)))
    info = {"api": 0, "writer": 0, "damaged": 0, "lost": 0}
    entries = []
    # 1. Not VNMC: the legacy records whose magic stands at their offset.
    if tail[0:4] != b"VNMC":
        for name, off, size, magic in LEGACY:
            if tail[off:off + 4] == magic:
                entries.append((fnv1a(name), 0, size, tail[off:off + size]))
        return len(entries), entries, info
    # 2. Format checks.
    if tail[4] > 1 or tail[5] != 0:
        return -2, [], info
    if tail[4] == 0:
        return -1, [], info
    L = struct.unpack_from("<H", tail, 6)[0]
    if L < HEADER_SIZE or L > LINEAR_SIZE:
        return -1, [], info
    # 3. Linear view, whole CRC, writer fields.
    lin = bytearray(linear_of(tail))
    stored = struct.unpack_from("<I", lin, 8)[0]
    window_stored = struct.unpack_from("<I", lin, 12)[0]
    zeroed = bytearray(lin[:L])
    zeroed[8:12] = bytes(4)
    whole_ok = crc32(zeroed) == stored
    info["api"], info["writer"] = struct.unpack_from("<HH", lin, 16)
    # 4. The records.
    pos = HEADER_SIZE
    taken = set()
    while pos < L:
        left = L - pos
        if left < RECORD_HEADER:
            info["lost"] += 1
            break
        rid, version, size, rcrc = struct.unpack_from("<IHHI", lin, pos)
        if size > left - RECORD_HEADER:
            info["lost"] += 1
            break
        data = bytes(lin[pos + RECORD_HEADER:pos + RECORD_HEADER + size])
        nxt = pos + RECORD_HEADER + size
        if rid in taken or len(entries) >= MAX_ENTRIES:
            info["lost"] += 1
        elif crc32(bytes(lin[pos:pos + 8]) + data) != rcrc:
            info["lost"] += 1
        else:
            taken.add(rid)
            entries.append((rid, version, size, data))
        pos = nxt
    # 5. Whole CRC.
    if whole_ok and info["lost"] > 0:
        return -1, [], info
    info["damaged"] = 0 if whole_ok else 1
    # 6. The window.
    window = tail[WINDOW_OFFSET:WINDOW_OFFSET + WINDOW_SIZE]
    if crc32(window) != window_stored:
        for name, off, size, magic in LEGACY:
            if off < WINDOW_OFFSET or off + size > WINDOW_OFFSET + WINDOW_SIZE:
                continue
            if tail[off:off + 4] != magic:
                continue
            e = (fnv1a(name), 0, size, tail[off:off + size])
            for i, old in enumerate(entries):
                if old[0] == e[0]:
                    entries[i] = e
                    break
            else:
                if len(entries) < MAX_ENTRIES:
                    entries.append(e)
    return len(entries), entries, info


def parse_json(tail):
    result, entries, info = parse(tail)
    return {
        "result": result,
        "entries": [] if result < 0 else [
            {"id": i, "version": v, "size": s, "bytes": bytes(b).hex()} for i, v, s, b in entries],
        "info": info,
    }


def _data(seed, size):
    return bytes(((seed * 31 + i * 17) ^ (i >> 3)) & 0xFF for i in range(size))


def _sample_records(n):
    """n records with names "fixture.rK", versions and sizes that vary."""
    out = []
    budget = LINEAR_SIZE - HEADER_SIZE
    for k in range(n):
        left = budget - RECORD_HEADER * (n - k)
        size = max(0, min(1 + (k * 37) % 61, left))
        budget -= RECORD_HEADER + size
        out.append(("fixture.r%d" % k, 1 + (k * 4099) % 65535, _data(k + 1, size)))
    return out


def _bad(c):
    return c ^ 0x5A5A5A5A


def fixture(kind):
    if kind == "empty":
        return bytes(TAIL_SIZE)
    if kind.startswith("records-"):
        n = int(kind[len("records-"):])
        if n == 65:
            return pack([("fixture.z%d" % k, 1, b"") for k in range(60)])
        if not 0 <= n <= 60:
            raise ValueError("records-N holds 0 to 60 records")
        return pack(_sample_records(n), window=window_with(salt=n))
    recs = _sample_records(5)
    if kind == "recovered":
        return pack(recs, whole_crc=_bad)
    if kind == "newer-format":
        return pack(recs, fmt=2)
    if kind == "newer-byte5":
        return pack(recs, byte5=1)
    if kind == "format0":
        return pack(recs, fmt=0)
    if kind == "L19":
        return pack(recs, length=19)
    if kind == "L745":
        return pack(recs, length=745)
    if kind.startswith("bad-record-crc") or kind.startswith("size-past-L") or kind.startswith("repeated-id"):
        damaged = kind.endswith("-damaged")
        base = kind[:-len("-damaged")] if damaged else kind
        srt = sorted(((fnv1a(k), v, d) for k, v, d in recs), key=lambda r: r[0])
        parts = [record_bytes(*r) for r in srt]
        if base == "bad-record-crc":
            r = srt[2]
            parts[2] = record_bytes(r[0], r[1], r[2], crc=_bad(crc32(parts[2][:8] + r[2])))
        elif base == "size-past-L":
            r = srt[-1]
            head = struct.pack("<IHH", r[0], r[1], len(r[2]) + 1)
            parts[-1] = head + struct.pack("<I", crc32(head + r[2])) + r[2]
        elif base == "repeated-id":
            r = srt[1]
            parts.insert(2, record_bytes(r[0], r[1] + 1, _data(99, 9)))
        else:
            raise ValueError("unknown kind " + kind)
        return pack([], raw_records=b"".join(parts), whole_crc=_bad if damaged else None)
    if kind == "legacy":
        return legacy()
    if kind.startswith("legacy-"):
        names = kind[len("legacy-"):].split("+")
        known = {m.decode() for _, _, _, m in LEGACY}
        for n in names:
            if n not in known:
                raise ValueError("unknown legacy record " + n)
        return legacy({n: None for n in names})
    if kind in ("window-changed", "window-kept"):
        window = window_with(salt=1)
        # The VNMC copy of the keys record differs from the window's.
        keys = window_with(salt=2)[0:84]
        rec = recs[:3] + [("vn_qol.keys", 4, keys)]
        after = window_with(salt=3) if kind == "window-changed" else None
        return pack(rec, window=window, window_after=after)
    if kind == "opaque":
        t = bytearray(TAIL_SIZE)
        for i in range(TAIL_SIZE):
            t[i] = (i * 151 + 7) & 0xFF
        t[0:4] = b"VNMX"
        return bytes(t)
    raise ValueError("unknown kind " + kind)


KINDS = ["empty", "records-0", "records-1", "records-7", "records-60", "records-65", "recovered",
         "newer-format", "newer-byte5", "format0", "L19", "L745", "bad-record-crc",
         "bad-record-crc-damaged", "size-past-L", "size-past-L-damaged", "repeated-id",
         "repeated-id-damaged", "legacy", "legacy-VNCT+SORT", "window-changed", "window-kept",
         "opaque"]


def main(argv):
    if len(argv) >= 4 and argv[1] == "write" and len(argv) % 2 == 0:
        pairs = list(zip(argv[2::2], argv[3::2]))
        try:
            tails = [(out, fixture(kind)) for kind, out in pairs]
        except ValueError as e:
            print("vn_tail.py: %s" % e, file=sys.stderr)
            return 2
        for out, data in tails:
            with open(out, "wb") as f:
                f.write(data)
        return 0
    if len(argv) >= 3 and argv[1] == "parse":
        lines = []
        for name in argv[2:]:
            with open(name, "rb") as f:
                data = f.read()
            if len(data) != TAIL_SIZE:
                print("vn_tail.py: %s holds %d bytes, a tail is %d" % (name, len(data), TAIL_SIZE),
                      file=sys.stderr)
                return 2
            lines.append(json.dumps(parse_json(data)))
        print("\n".join(lines))
        return 0
    if len(argv) == 2 and argv[1] == "kinds":
        print("\n".join(KINDS))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
