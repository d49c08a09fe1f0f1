#!/usr/bin/env python3
"""Layout model of the sound driver's bank uploads, for the upload tests.

An independent model of the driver's upload rules: where each kind of
instrument bank lands in the 512 KiB sound memory, which instrument slots its
records take, how the streamed uploads split the sample data over chunks and
rebase the records, and which banks are refused.

    upload_model.py SEED CASES OUTDIR

makes CASES random cases in OUTDIR. Case k is:
  case_k.txt        one operation a line, with the results expected:
                      banks PA PB SA SB   primary/secondary playing (0/1) and
                                          their upper-area bit (0/1)
                      arm music|a         arm the first-chunk step
                      music FILE r1 c1 r2 c2 ...        chunks of c bytes,
                      a N FILE r1 c1 ...                each expected to give r
                      b N FILE r                         one-piece bank B N
                      block FILE r                       blocking upload
                      upper B             expected bit 8 of the key-on state
  case_k_*.bin      the banks
  case_k_mem.bin    sound memory afterwards (starting from zeros)
  case_k_table.bin  the 256 x 64-byte instrument table afterwards (from zeros)
"""
import os
import random
import struct
import sys

MEM = 0x80000
SLOTS = 256
REC = 64


class Model:
    def __init__(self):
        self.mem = bytearray(MEM)
        self.table = bytearray(SLOTS * REC)
        self.upper = 0  # bit 8 of the key-on state: the last music bank went up
        self.mode = 0
        self.music = [0, 0]  # next address, bytes left
        self.stream_a = [0, 0]
        self.primary = (0, 0)  # playing, upper bit
        self.secondary = (0, 0)

    def write(self, address, data):
        assert address + len(data) <= MEM
        self.mem[address:address + len(data)] = data

    @staticmethod
    def header(bank):
        if len(bank) < 64 or bank[:4] != b"ORKA":
            return None
        address, size, first, end = struct.unpack_from("<4I", bank, 16)
        if end == 0:
            end = 256
        if end > 256 or first >= end:
            return None
        return address, size, first, end - first

    def put_records(self, bank, slot, n, destination=None):
        records = bytearray(bank[64:64 + 64 * n])
        if destination is not None:
            base = struct.unpack_from("<I", records, 0)[0]
            shift = (destination - base) & 0xFFFFFFFF
            for i in range(n):
                s, l = struct.unpack_from("<2I", records, 64 * i)
                struct.pack_into("<2I", records, 64 * i, (s + shift) & 0xFFFFFFFF, (l + shift) & 0xFFFFFFFF)
        self.table[slot * REC:(slot + n) * REC] = records

    def blocking(self, bank):
        h = self.header(bank)
        if h is None:
            return -1
        address, size, first, n = h
        if address < 0x1010 or address + size > MEM:
            return -1
        self.write(address, bank[64 + 64 * n:64 + 64 * n + size])
        self.put_records(bank, first, n)
        return 0

    def first_chunk(self, chunk, destination, slot, state):
        h = self.header(chunk)
        if h is None:
            return -1
        _, size, _, n = h
        if len(chunk) < 64 + 64 * n or slot + n > 256 or destination + size > MEM:
            return -1
        data = min(size, len(chunk) - 64 - 64 * n)
        self.write(destination, chunk[64 + 64 * n:64 + 64 * n + data])
        state[0] = destination + data
        state[1] = size - data
        self.put_records(chunk, slot, n, destination)
        return state[1]

    def later_chunk(self, chunk, state):
        data = min(state[1], len(chunk))
        self.write(state[0], chunk[:data])
        state[0] += data
        state[1] -= data
        return state[1]

    def music_step(self, chunk):
        if not self.mode & 1:
            return self.later_chunk(chunk, self.music)
        h = self.header(chunk)
        if h is None:
            return -1
        n = h[3]
        p_playing, p_upper = self.primary
        s_playing, s_upper = self.secondary
        low = (n > 48 or (not s_playing and (not p_playing or p_upper)) or (s_playing and s_upper))
        destination, slot = (0x8000, 32) if low else (0x38000, 80)
        r = self.first_chunk(chunk, destination, slot, self.music)
        if r < 0:
            return r
        self.upper = 0 if low else 1
        self.mode &= ~1
        return r

    def stream_a_step(self, number, chunk):
        if not self.mode & 2:
            return self.later_chunk(chunk, self.stream_a)
        r = self.first_chunk(chunk, 0x4F000 + number * 0xA000, 144 + 16 * number, self.stream_a)
        if r >= 0:
            self.mode &= ~2
        return r

    def stream_b(self, number, bank):
        if number > 1:
            return 1
        h = self.header(bank)
        if h is None:
            return -1
        _, size, _, n = h
        destination, slot = 0x68000 + number * 0x2000, 128 + 16 * number
        if slot + n > 256 or destination + size > MEM:
            return -1
        self.write(destination, bank[64 + 64 * n:64 + 64 * n + size])
        self.put_records(bank, slot, n, destination)
        return 0


def make_bank(rng, n, size, first=None, address=0, tagged=True):
    if first is None:
        first = rng.randrange(0, 256 - n + 1)
    end = (first + n) & 0xFF  # slot 256 is written as 0
    head = bytearray(64)
    head[:4] = b"ORKA" if tagged else b"ORKB"
    struct.pack_into("<4I", head, 16, address, size, first, end)
    records = bytearray(rng.randbytes(64 * n))
    base = rng.randrange(0, 0x1000) * 8
    for i in range(n):
        start = base + rng.randrange(0, max(size, 1))
        struct.pack_into("<2I", records, 64 * i, start, start + rng.randrange(0, 64))
    data = rng.randbytes(size)
    return bytes(head + records) + data


def splits(rng, bank, n):
    """Chunk sizes over the bank: the first holds the records, all are
    multiples of 8 (as the disc's sector runs are), the last may run past the
    end of the bank."""
    total = len(bank)
    first = 64 + 64 * n + rng.randrange(0, 40) * 8
    sizes = [first]
    at = first
    while at < total:
        c = rng.choice([8, 64, 2048, 2048, 4096, 4096, rng.randrange(1, 600) * 8])
        sizes.append(c)
        at += c
    return sizes


def chunks_of(bank, sizes):
    out = []
    at = 0
    for c in sizes:
        piece = bank[at:at + c]
        piece = piece + bytes(c - len(piece))
        out.append(piece)
        at += c
    return out


def make_case(rng, k, outdir):
    m = Model()
    lines = []
    files = 0

    def save(bank):
        nonlocal files
        name = "case_%d_%d.bin" % (k, files)
        files += 1
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(bank)
        return name

    for _ in range(rng.randrange(2, 7)):
        kind = rng.choice(["music", "music", "a", "b", "block"])
        if kind == "music":
            p = (rng.randrange(2), rng.randrange(2))
            s = (rng.randrange(2), rng.randrange(2))
            m.primary, m.secondary = p, s
            lines.append("banks %d %d %d %d" % (p + s))
            n = rng.choice([1, 5, 48, 49, 100, 224, 225])
            # 0x48008 bytes do not fit above the upper area's start.
            size = rng.choice([0, 16, rng.randrange(1, 3000) * 8, rng.randrange(1, 24000) * 8, 0x48008])
            bank = make_bank(rng, n, size, tagged=rng.random() > 0.05)
            name = save(bank)
            lines.append("arm music")
            m.mode = 1
            words = ["music", name]
            for piece in chunks_of(bank, splits(rng, bank, n)):
                r = m.music_step(piece)
                words += [str(r), str(len(piece))]
                if r <= 0:
                    break
            lines.append(" ".join(words))
        elif kind == "a":
            number = rng.choice([0, 1, 2, 3, 4, 6])
            n = rng.choice([1, 16, 40, 112, 113])
            size = rng.choice([rng.randrange(1, 5120) * 8, rng.randrange(1, 12000) * 8])
            bank = make_bank(rng, n, size)
            name = save(bank)
            lines.append("arm a")
            m.mode = 2
            words = ["a", str(number), name]
            for piece in chunks_of(bank, splits(rng, bank, n)):
                r = m.stream_a_step(number, piece)
                words += [str(r), str(len(piece))]
                if r <= 0:
                    break
            lines.append(" ".join(words))
        elif kind == "b":
            number = rng.choice([0, 1, 2])
            n = rng.choice([1, 16, 112, 113])
            size = rng.choice([rng.randrange(1, 1024) * 8, rng.randrange(1, 20000) * 8])
            bank = make_bank(rng, n, size)
            name = save(bank)
            lines.append("b %d %s %d" % (number, name, m.stream_b(number, bank)))
        else:
            n = rng.choice([1, 8, 32])
            size = rng.randrange(1, 4000) * 8
            address = rng.choice([0x1010, rng.randrange(0x203, 0x10000) * 8, 0x1008, MEM - size, MEM - size + 8])
            bank = make_bank(rng, n, size, address=address)
            name = save(bank)
            lines.append("block %s %d" % (name, m.blocking(bank)))
    lines.append("upper %d" % m.upper)
    with open(os.path.join(outdir, "case_%d.txt" % k), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(outdir, "case_%d_mem.bin" % k), "wb") as f:
        f.write(m.mem)
    with open(os.path.join(outdir, "case_%d_table.bin" % k), "wb") as f:
        f.write(m.table)


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: upload_model.py SEED CASES OUTDIR")
    rng = random.Random(int(argv[1]))
    for k in range(int(argv[2])):
        make_case(rng, k, argv[3])


if __name__ == "__main__":
    main(sys.argv)
