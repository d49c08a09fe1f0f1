#!/usr/bin/env python3
"""Differential test of the movie frame bitstream decoder.

Random frames (versions 2 and 3, DC differences of every size, short and long
coefficient codes, escapes, empty blocks) are encoded by the disc builder's
encoder (tools/mkdisc/mdec_vlc.py) and run through the game's decoder (the
mdec_run program) and the bit-by-bit model in vlc_model.py. For each frame:
  - both forms, unlimited, give the words the encoder meant (padded to the
    header's count), as the model does;
  - split by a random DecDCTvlcSize2 limit, the calls' words join to the
    same, in more than one call exactly when the limit falls before the last
    DC word;
  - cut short at a random byte, the bounded form agrees with the model (-1
    once the cut reaches a bit the frame needs);
  - with a header count too small for its words, -1;
  - a valid header over random bytes: the bounded form agrees with the model.

Usage: mdec_diff.py --runner PATH [--frames N] [--seed S]
"""

import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)
import mdec_vlc  # noqa: E402
import vlc_model  # noqa: E402

END_OF_BLOCK = 0xFE00


def code_pairs():
    """(run, level) of the coefficient codes, short (13 bits or fewer with
    the sign bit) and long."""
    short, long_ = [], []
    for code, what in vlc_model.COEFFICIENT.items():
        if what[0] == "pair":
            (short if len(code) + 1 <= vlc_model.WINDOW else long_).append(what[1:])
    return sorted(short), sorted(long_)


SHORT, LONG = code_pairs()
CODED = set(SHORT) | set(LONG)


class Coverage:
    def __init__(self):
        self.seen = set()

    def add(self, what):
        self.seen.add(what)

    def missing(self):
        wanted = {("version", 2), ("version", 3), "escape", "long", "short", "empty block"}
        wanted |= {("dc size", table, size) for table in ("luma", "chroma") for size in range(9)}
        return sorted(map(str, wanted - self.seen))


def random_pairs(rng, coverage):
    pairs, positions = [], 0
    for _ in range(rng.choice([0, 0, 1, 2, 3, 5, 8, 12, 20])):
        pick = rng.random()
        if pick < 0.5:
            run, level = rng.choice(SHORT)
            kind = "short"
        elif pick < 0.75:
            run, level = rng.choice(LONG)
            kind = "long"
        else:
            run, level = rng.randrange(63), rng.choice([rng.randint(1, 511), 511, 512])
            kind = "short" if (run, level) in CODED else "escape"
            if level == 512:
                level = -512  # only negative: +512 is no 10-bit level
        if positions + run + 1 > 63:
            break
        positions += run + 1
        level = -level if level != -512 and rng.random() < 0.5 else level
        pairs.append((run, level))
        coverage.add("long" if kind == "long" and (run, abs(level)) in LONG else kind)
    if not pairs:
        coverage.add("empty block")
    return pairs


def random_frame(rng, coverage):
    version = rng.choice((2, 3))
    coverage.add(("version", version))
    predictors = [0, 0, 0]
    blocks = []
    for _ in range(rng.choice([0, 1, 1, 2, 3, 6, 12])):
        macroblock = []
        for b in range(6):
            if version == 2:
                dc = rng.choice([rng.randint(-512, 510), -512, 510, 0])
            else:
                kind = min(b, 2)
                size = rng.randrange(9)
                magnitude = rng.randint(1 << (size - 1), (1 << size) - 1) if size else 0
                target = predictors[kind] + (magnitude if rng.random() < 0.5 else -magnitude)
                if not -128 <= target <= 127:
                    target = predictors[kind] - (target - predictors[kind])
                if not -128 <= target <= 127:
                    target = rng.randint(-128, 127)
                difference = target - predictors[kind]
                coverage.add(("dc size", "chroma" if b < 2 else "luma", abs(difference).bit_length()))
                predictors[kind] = target
                dc = 4 * target
            macroblock.append((dc, random_pairs(rng, coverage)))
        blocks.append(macroblock)
    qscale = rng.randrange(64)
    return blocks, version, qscale


def expected_words(blocks, version, qscale):
    words = mdec_vlc.frame_words(blocks, version, qscale)
    return words + [END_OF_BLOCK] * (len(words) % 2)


def last_dc_position(blocks, version, qscale):
    """1-based position of the frame's last DC word among its words (0: none)."""
    words = mdec_vlc.frame_words(blocks, version, qscale)
    at, position = 0, 0
    for macroblock in blocks:
        for _, pairs in macroblock:
            position = at + 1
            at += len(pairs) + 2
    assert at == len(words)
    return position


def halfwords(hex_text):
    data = bytes.fromhex(hex_text)
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def difference(got, calls, want):
    """What differs, in a line: the results, or the first differing word."""
    wanted = (-1, None) if want[0] == "model" and want[1][0] == -1 else (0, want[1] if want[0] != "model" else want[1][1])
    if got[0] != wanted[0]:
        return "the decoder returns %d in %d calls, wanted %d" % (got[0], calls, wanted[0])
    if got[1] != wanted[1]:
        at = next((i for i, (a, b) in enumerate(zip(got[1], wanted[1])) if a != b), min(len(got[1]), len(wanted[1])))
        return "word %d of %d/%d: the decoder gives %s, wanted %s" % (
            at, len(got[1]), len(wanted[1]), ["0x%04X" % w for w in got[1][at:at + 4]],
            ["0x%04X" % w for w in wanted[1][at:at + 4]])
    return "the same words in %d calls, wanted %s" % (calls, "more than one" if want[2] else "one")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--frames", type=int, default=None)
    parser.add_argument("--seed", type=int, default=60)
    args = parser.parse_args()
    count = args.frames if args.frames is not None else long_runs.cases(3000, 10000)
    rng = random.Random(args.seed)
    coverage = Coverage()

    # Each request: (runner line, what the result must be, description).
    requests = []
    for case in range(count):
        blocks, version, qscale = random_frame(rng, coverage)
        frame = mdec_vlc.encode_frame(blocks, version, qscale)
        want = expected_words(blocks, version, qscale)
        model = vlc_model.decode(frame, bounded=True)
        if model != (0, want):
            print("case %d: the model decodes %s to %s, the encoder meant %s" % (case, frame.hex(), model, want))
            return 1
        requests.append(("b 0 " + frame.hex(), ("exact", want), case, "bounded"))
        requests.append(("u 0 " + frame.hex(), ("exact", want), case, "unbounded"))
        limit = rng.randint(2, max(2, len(want) // 2 + 1))
        several = 2 * limit <= last_dc_position(blocks, version, qscale)
        requests.append(("b %d %s" % (limit, frame.hex()), ("split", want, several), case, "limit %d" % limit))
        cut = frame[:rng.randrange(len(frame))]
        requests.append(("b 0 " + cut.hex(), ("model", vlc_model.decode(cut)), case, "cut at %d" % len(cut)))
        if want and case % 4 == 0:
            small = rng.randrange(len(want) // 2)
            short = bytes([small & 0xFF, small >> 8]) + frame[2:]
            requests.append(("b 0 " + short.hex(), ("model", (-1, None)), case, "header count %d" % small))
        if case % 4 == 1:
            noise = frame[:8] + bytes(rng.randrange(256) for _ in range(rng.randrange(2, 200)))
            requests.append(("b 0 " + noise.hex(), ("model", vlc_model.decode(noise)), case, "random bits"))

    missing = coverage.missing()
    if missing:
        print("the random frames never had: %s" % ", ".join(missing))
        return 1

    text = "".join(r[0] + "\n" for r in requests)
    run = subprocess.run([args.runner], input=text, capture_output=True, text=True)
    if run.returncode != 0:
        print("mdec_run ended with status %d:\n%s" % (run.returncode, run.stderr))
        return 1
    lines = run.stdout.splitlines()
    if len(lines) != len(requests):
        print("mdec_run answered %d of %d requests" % (len(lines), len(requests)))
        return 1

    failures = 0
    for (line, want, case, what), answer in zip(requests, lines):
        fields = answer.split() + [""]  # no words: no third field
        result, calls, data = int(fields[0]), int(fields[1]), fields[2]
        got = (result, halfwords(data) if result == 0 else None)
        if want[0] == "exact":
            ok = got == (0, want[1]) and calls == 1
        elif want[0] == "split":
            ok = got == (0, want[1]) and (calls > 1) == want[2]
        else:
            ok = got == want[1] and calls == 1
        if not ok:
            failures += 1
            if failures <= 5:
                print("case %d (%s): %s\n  %s" % (case, what, line, difference(got, calls, want)))
    print("%d frames, %d runs, %d failed" % (count, len(requests), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
