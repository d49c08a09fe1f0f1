#!/usr/bin/env python3
"""Writes the movie bitstream decoder's lookup table, in its compact form, as
C++ (g_MdecVlcTableSource).

Usage: gen_mdec_vlc_table.py INPUT OUTPUT [TABLE]

INPUT is tools/data/mpeg1_vlc_tables.txt (the MPEG-1 codes). OUTPUT defines
g_MdecVlcTableSource and g_MdecVlcTableSourceSize. TABLE, when given, gets the
69632-byte table itself (17408 little-endian u32), which the expander must
rebuild exactly. The build runs this at build time.

The table (u32 index):
  0-255      the next 8 bits: luminance DC size code, size << 16 | length
  256-511    the same for chrominance
  512-16895  8192 pairs by the next 13 bits: first u32 = first output word << 16
             | total length of the codes taken; second u32 = the second and
             third output words (low half, then high; 0 none). 0 when the
             first code is longer than 13 bits (it begins with 8 zeros).
  16896-     512 entries by the 9 bits after those 8 zeros: output word << 16
             | remaining length.
An entry takes as many whole codes as lie inside its 13 bits, at most three,
and none after an end of block or an escape: the decoder finishes those (the
next block's DC, the escape's 16 bits) from the stream itself. Bit strings
that are no code (twelve zeros, a DC size beyond the table) get 0.

Output words: run << 10 | level (10-bit two's complement); 0xFE00 end of
block; 0x7C1F the escape (run 31, level 31 has no code of its own).

The compact form: the table as 8704 little-endian u64 words, each from the
second on XORed with the one before it (the expander undoes this with a
running XOR), then packed into runs. A run begins with a token byte t:
  t <= 0xEF          the next t + 1 bytes are copied as they are
  t == 0xF0          the next byte is the next token
  t >= 0xF1, byte b  v = t << 8 | b; 0xFFFF ends the stream; otherwise every
                     following byte c <= 0xEF copies c + 1 bytes from
                     d = v - 0xF0FF bytes back (overlapping its own output as
                     it goes); the first byte above 0xEF is the next token.
"""
import struct
import sys

TABLE_WORDS = 17408
TABLE_BYTES = TABLE_WORDS * 4
WINDOW = 13
LONG_SKIP = 8
LONG_BITS = 9
MAX_WORDS = 3
EOB = 0xFE00
ESCAPE = 0x7C1F
DC_LUMA, DC_CHROMA, AC_PAIRS, AC_LONG = 0, 256, 512, 16896

LITERAL_MAX = 0xF0          # a literal token copies 1 to 240 bytes
COPY_MAX = 0xF0             # a copy byte copies 1 to 240 bytes
DISTANCE_BASE = 0xF0FF
DISTANCE_MAX = 0xFFFE - DISTANCE_BASE
END = b"\xff\xff"


def fail(path, at, why):
    raise SystemExit("%s:%d: %s" % (path, at, why))


def read_codes(path):
    """The data file's rows: {'dcl': [(code, size)], 'dcc': [...],
    'ac': [(code, run, level)], 'eob': code, 'esc': code}."""
    tables = {"dcl": [], "dcc": [], "ac": [], "eob": None, "esc": None}
    seen = set()
    with open(path, encoding="utf-8") as fh:
        for at, line in enumerate(fh, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            kind, rest = words[0], words[1:]
            if kind not in tables:
                fail(path, at, "unknown row kind %r" % kind)
            if not rest or set(rest[0]) - {"0", "1"}:
                fail(path, at, "a row begins with its code bits")
            code = rest[0]
            try:
                values = [int(w) for w in rest[1:]]
            except ValueError:
                fail(path, at, "not a number in %r" % line.strip())
            wanted = {"dcl": 1, "dcc": 1, "ac": 2, "eob": 0, "esc": 0}[kind]
            if len(values) != wanted:
                fail(path, at, "a %s row has %d numbers after its code" % (kind, wanted))
            key = ("dc" + kind, code) if kind.startswith("dc") else ("ac", code)
            if key in seen:
                fail(path, at, "code %s is given twice" % code)
            seen.add(key)
            if kind in ("eob", "esc"):
                if tables[kind] is not None:
                    fail(path, at, "a second %s row" % kind)
                tables[kind] = code
            elif kind == "ac":
                run, level = values
                if not (0 <= run <= 63 and 1 <= level <= 511):
                    fail(path, at, "run %d level %d out of range" % (run, level))
                tables[kind].append((code, run, level))
            else:
                if not 0 <= values[0] <= 8 or len(code) > 8:
                    fail(path, at, "a DC size code of at most 8 bits and a size 0 to 8")
                tables[kind].append((code, values[0]))
    if tables["eob"] is None or tables["esc"] is None:
        raise SystemExit("%s: the end of block and escape rows are needed" % path)
    return tables


def word_of(run, level):
    return (run << 10) | (level & 0x3FF)


def coefficient_codes(tables):
    """Every coefficient code with its sign bit, and the end of block and the
    escape: {bit string: output word}."""
    codes = {tables["eob"]: EOB, tables["esc"]: ESCAPE}
    for code, run, level in tables["ac"]:
        codes[code + "0"] = word_of(run, level)
        codes[code + "1"] = word_of(run, -level)
    check_prefix_free(codes, "coefficient")
    return codes


def check_prefix_free(codes, what):
    for code in codes:
        for n in range(1, len(code)):
            if code[:n] in codes:
                raise SystemExit("the %s code %s begins with the code %s" % (what, code, code[:n]))


def first_code(codes, bits):
    """The code at the start of bits, or None when no whole code is there."""
    for n in range(1, len(bits) + 1):
        if bits[:n] in codes:
            return bits[:n]
    return None


def dc_entries(pairs):
    codes = dict(pairs)
    check_prefix_free(codes, "DC size")
    entries = []
    for index in range(256):
        code = first_code(codes, format(index, "08b"))
        entries.append(codes[code] << 16 | len(code) if code else 0)
    return entries


def pair_entry(codes, bits):
    """The two u32 of one 13-bit window."""
    words, used = [], 0
    while len(words) < MAX_WORDS:
        code = first_code(codes, bits[used:])
        if code is None:
            break
        words.append(codes[code])
        used += len(code)
        if words[-1] in (EOB, ESCAPE):
            break
    if not words:
        if not bits.startswith("0" * LONG_SKIP):
            raise SystemExit("no code begins the 13 bits %s, though they are no long code" % bits)
        return 0, 0
    words += [0] * (MAX_WORDS - len(words))
    return words[0] << 16 | used, words[1] | words[2] << 16


def long_entry(codes, bits):
    code = first_code(codes, "0" * LONG_SKIP + bits)
    if code is None:
        return 0
    if len(code) <= WINDOW:
        raise SystemExit("the long code table meets the short code %s" % code)
    return codes[code] << 16 | (len(code) - LONG_SKIP)


def build_table(tables):
    """The 17408 u32 of the decoder table."""
    codes = coefficient_codes(tables)
    if max(len(c) for c in codes) > LONG_SKIP + LONG_BITS:
        raise SystemExit("a coefficient code is longer than %d bits" % (LONG_SKIP + LONG_BITS))
    table = dc_entries(tables["dcl"]) + dc_entries(tables["dcc"])
    for index in range(1 << WINDOW):
        table.extend(pair_entry(codes, format(index, "0%db" % WINDOW)))
    for index in range(1 << LONG_BITS):
        table.append(long_entry(codes, format(index, "0%db" % LONG_BITS)))
    assert len(table) == TABLE_WORDS
    return table


def table_bytes(table):
    return struct.pack("<%dI" % len(table), *table)


def xor_words(data):
    """Each u64 word from the second on XORed with the word before it."""
    words = struct.unpack("<%dQ" % (len(data) // 8), data)
    return struct.pack("<%dQ" % len(words), *([words[0]] + [words[i] ^ words[i - 1] for i in range(1, len(words))]))


def unxor_words(data):
    """The running XOR the expander applies."""
    words = list(struct.unpack("<%dQ" % (len(data) // 8), data))
    for i in range(1, len(words)):
        words[i] ^= words[i - 1]
    return struct.pack("<%dQ" % len(words), *words)


def _match_length(data, at, distance, limit):
    """How many bytes from at equal those distance bytes before them (the
    copy may overlap its own output, so this may run past at)."""
    if data[at] != data[at - distance]:
        return 0
    low, high = 1, limit          # data[at:at+low] matches; find the longest
    step = 16
    while low < high:
        probe = min(high, low + step)
        if data[at:at + probe] == data[at - distance:at - distance + probe]:
            low = probe
            step *= 2
        elif step == 1:
            high = low
        else:
            step //= 2
    return low


def compress(data):
    """Packs data into runs (the format above), greedily: at each byte the
    longest copy from any earlier place in reach, taken when it saves bytes;
    otherwise the byte joins a literal run. A copy costs two bytes of token
    and one a 240 bytes; a literal run one token byte, and after copies one
    more (0xF0) to leave them."""
    out = bytearray()
    literal = bytearray()
    copying = False            # the last run was a copy: copy bytes may follow
    places = {}                # the first bytes at a position -> positions in reach, latest last
    last = {}                  # one and two bytes -> latest position
    size = len(data)
    at = 0

    def flush_literal():
        nonlocal copying
        for start in range(0, len(literal), LITERAL_MAX):
            chunk = literal[start:start + LITERAL_MAX]
            if copying:
                out.append(0xF0)
                copying = False
            out.append(len(chunk) - 1)
            out.extend(chunk)
        literal.clear()

    def remember(pos):
        for n in (1, 2):
            if pos + n <= size:
                last[bytes(data[pos:pos + n])] = pos
        if pos + 3 <= size:
            chain = places.setdefault(bytes(data[pos:pos + 3]), [])
            while chain and pos - chain[0] > DISTANCE_MAX:
                del chain[0]
            chain.append(pos)

    def longest():
        limit = size - at
        found = (0, None)
        candidates = list(reversed(places.get(bytes(data[at:at + 3]), [])))
        candidates += [last[k] for k in (bytes(data[at:at + 2]), bytes(data[at:at + 1])) if k in last]
        for pos in candidates:
            distance, best = at - pos, found[0]
            if best == limit:
                break
            # Only a copy that also matches the byte the best one stops at can
            # be longer.
            if 1 <= distance <= DISTANCE_MAX and data[at + best] == data[at + best - distance]:
                n = _match_length(data, at, distance, limit)
                if n > found[0]:
                    found = (n, distance)
        return found

    while at < size:
        length, distance = longest()
        # Inside a literal run a copy saves bytes from four on (it costs two
        # token bytes, a copy byte and a literal token after it); after a copy,
        # where a literal costs three bytes to start, from two.
        if length < (4 if literal or not copying else 2):
            literal.append(data[at])
            remember(at)
            at += 1
            continue
        flush_literal()
        v = distance + DISTANCE_BASE
        out.extend((v >> 8, v & 0xFF))
        copying = True
        left = length
        while left:
            chunk = min(left, COPY_MAX)
            out.append(chunk - 1)
            left -= chunk
        for pos in range(at, at + length):
            remember(pos)
        at += length
    flush_literal()
    out.extend(END)
    return bytes(out)


def expand(source):
    """Unpacks the runs (the format above), without the running XOR."""
    out = bytearray()
    at = 0
    token = source[at]
    at += 1
    while True:
        if token <= 0xEF:
            out.extend(source[at:at + token + 1])
            at += token + 1
            token = source[at]
            at += 1
        elif token == 0xF0:
            token = source[at]
            at += 1
        else:
            v = token << 8 | source[at]
            at += 1
            if v == 0xFFFF:
                return bytes(out)
            d = v - DISTANCE_BASE
            while True:
                c = source[at]
                at += 1
                if c > 0xEF:
                    token = c
                    break
                for _ in range(c + 1):
                    out.append(out[len(out) - d])


def render(source):
    rows = []
    for at in range(0, len(source), 16):
        rows.append("    " + ", ".join("0x%02X" % b for b in source[at:at + 16]) + ",")
    return ("// Generated by tools/gen_mdec_vlc_table.py from tools/data/mpeg1_vlc_tables.txt; do not edit.\n"
            "#include \"mdec_diag/vlc_table.h\"\n\n"
            "alignas(8) const uint8_t g_MdecVlcTableSource[%d] = {\n%s\n};\n"
            "const size_t g_MdecVlcTableSourceSize = %d;\n" % (len(source), "\n".join(rows), len(source)))


def main(argv):
    if len(argv) not in (3, 4):
        raise SystemExit(__doc__)
    direct = table_bytes(build_table(read_codes(argv[1])))
    source = compress(xor_words(direct))
    if unxor_words(expand(source)) != direct:
        raise SystemExit("the compact table does not expand to the table")
    with open(argv[2], "w", encoding="utf-8") as fh:
        fh.write(render(source))
    if len(argv) == 4:
        with open(argv[3], "wb") as fh:
            fh.write(direct)


if __name__ == "__main__":
    main(sys.argv)
