"""Raw 2352-byte CD sectors: MODE2 Form 1 wrapping of 2048-byte ISO sectors.

The same sector layout the engine's own raw-sector code builds (the tests
compare both byte for byte): 12 sync bytes, the BCD time of the sector plus
the 150 lead-in frames and the mode byte 2, the 8-byte subheader (four bytes
written twice), the 2048 data bytes, the EDC of subheader and data, and the
ECC P and Q parity computed with the header taken as zero (Form 1 parity does
not cover the address, so a sector stays valid when copied elsewhere).
"""

import struct

RAW_SECTOR_BYTES = 2352
USER_DATA_BYTES = 2048
LEAD_IN_FRAMES = 150  # frames before logical sector 0 of track 1

SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])
HEADER_OFFSET = 12  # minute, second, frame (BCD), mode
SUBHEADER_OFFSET = 16
DATA_OFFSET = 24
EDC_OFFSET = 0x818  # EDC of bytes 0x10..0x817
ECC_P_OFFSET = 0x81C  # 172 bytes
ECC_Q_OFFSET = 0x8C8  # 104 bytes

# Subheader of a data sector (file 0, channel 0, submode "data", coding 0);
# the last sector of the track also ends the record and the file.
SUBMODE_DATA = 0x08
SUBMODE_END_OF_RECORD = 0x01
SUBMODE_END_OF_FILE = 0x80


def _edc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ (0xD8018001 if c & 1 else 0)
        table.append(c)
    return table


_EDC = _edc_table()

# GF(2^8) with the field polynomial x^8+x^4+x^3+x^2+1: multiplication by
# alpha, and division by (1 + alpha).
_MUL_ALPHA = [((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF for i in range(256)]
_DIV_ONE_PLUS_ALPHA = [0] * 256
for _i in range(256):
    _DIV_ONE_PLUS_ALPHA[_i ^ _MUL_ALPHA[_i]] = _i


def edc(data, crc=0):
    """CRC-32 of the CD's EDC (reflected polynomial 0xD8018001, initial 0, no final inversion)."""
    table = _EDC
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc


def _layer_index(columns, length, start_mult, step):
    """Byte indices (from the header on) of every code word of one product-code layer."""
    area = columns * length
    words = []
    for col in range(columns):
        index = (col >> 1) * start_mult + (col & 1)
        word = []
        for _ in range(length):
            word.append(index)
            index += step
            if index >= area:
                index -= area
        words.append(word)
    return words


_P_WORDS = _layer_index(86, 24, 2, 86)
_Q_WORDS = _layer_index(52, 43, 86, 88)


def _parity(base, words):
    columns = len(words)
    out = bytearray(2 * columns)
    mul = _MUL_ALPHA
    for col, word in enumerate(words):
        a = 0
        b = 0
        for index in word:
            v = base[index]
            a = mul[a ^ v]
            b ^= v
        p = _DIV_ONE_PLUS_ALPHA[mul[a] ^ b]
        out[col] = p
        out[col + columns] = p ^ b
    return out


def write_ecc(sector):
    """Stores ECC P and Q over bytes 12..0x8C7 of `sector` (a bytearray); Q covers P."""
    base = memoryview(sector)[HEADER_OFFSET:]
    sector[ECC_P_OFFSET:ECC_P_OFFSET + 172] = _parity(base, _P_WORDS)
    sector[ECC_Q_OFFSET:ECC_Q_OFFSET + 104] = _parity(base, _Q_WORDS)


def _bcd(value):
    return ((value // 10) << 4) | (value % 10)


def msf_of_lba(lba):
    """BCD minute, second, frame of logical sector `lba`; ValueError past 99:59:74."""
    frames = lba + LEAD_IN_FRAMES
    minutes = frames // (60 * 75)
    if lba < 0 or minutes > 99:
        raise ValueError("sector %d has no disc time" % lba)
    return bytes([_bcd(minutes), _bcd(frames // 75 % 60), _bcd(frames % 75)])


class Mode2Form1Encoder:
    """Builds raw sectors. Everything but sync and header depends only on the
    subheader and data, so parity is computed once per distinct payload."""

    def __init__(self):
        self._tail_cache = {}

    def _tail(self, subheader, data):
        key = subheader + data
        tail = self._tail_cache.get(key)
        if tail is None:
            sector = bytearray(RAW_SECTOR_BYTES)
            sector[SUBHEADER_OFFSET:SUBHEADER_OFFSET + 4] = subheader
            sector[SUBHEADER_OFFSET + 4:SUBHEADER_OFFSET + 8] = subheader
            sector[DATA_OFFSET:DATA_OFFSET + USER_DATA_BYTES] = data
            sector[EDC_OFFSET:EDC_OFFSET + 4] = struct.pack(
                "<I", edc(memoryview(sector)[SUBHEADER_OFFSET:EDC_OFFSET]))
            write_ecc(sector)  # header still zero here, as Form 1 wants
            tail = bytes(sector[SUBHEADER_OFFSET:])
            if len(self._tail_cache) < 4096:
                self._tail_cache[key] = tail
        return tail

    def sector(self, lba, subheader, data):
        if len(subheader) != 4 or len(data) != USER_DATA_BYTES:
            raise ValueError("a Form 1 sector takes 4 subheader and 2048 data bytes")
        return SYNC + msf_of_lba(lba) + b"\x02" + self._tail(bytes(subheader), bytes(data))


def iso_to_bin(iso, out, raw_sectors=None):
    """Writes the raw MODE2/2352 Form 1 image of the 2048-byte image `iso` (bytes) to file `out`.
    `raw_sectors` ({lba: 2352 bytes}) puts ready-made raw sectors (Form 2 audio,
    which a 2048-byte image cannot hold) in place of those sectors."""
    raw_sectors = raw_sectors or {}
    if len(iso) % USER_DATA_BYTES:
        raise ValueError("an ISO image is a whole number of 2048-byte sectors")
    count = len(iso) // USER_DATA_BYTES
    encoder = Mode2Form1Encoder()
    view = memoryview(iso)
    for lba in range(count):
        if lba in raw_sectors:
            out.write(raw_sectors[lba])
            continue
        submode = SUBMODE_DATA
        if lba + 1 == count:
            submode |= SUBMODE_END_OF_RECORD | SUBMODE_END_OF_FILE
        data = view[lba * USER_DATA_BYTES:(lba + 1) * USER_DATA_BYTES]
        out.write(encoder.sector(lba, bytes([0, 0, submode, 0]), data))


def cue_sheet(bin_name):
    """The single-track sheet the engine's reader accepts."""
    return 'FILE "%s" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' % bin_name
