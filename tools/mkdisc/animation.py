#!/usr/bin/env python3
"""Bone animation blocks: a model's root translation and bone angles per frame.

Block layout (all little-endian, offsets from the block's start):

    0   u8 encoding_flags (low two bits 2: short encoding, else byte encoding),
        u8 last_bone_index, u8 frame_count, u8 reserved,
        u16 hit-body offset x, y, z, u16 hit-body radius
    12  channels: root translation x, y, z, then for each bone 0 ..
        last_bone_index its angle channels x, y, z

Channels, F = frame_count, sample of frame f = item f + 1 counted from the
channel's first item (the marker is item 0):

    translation (both encodings) and every short-encoded channel:
        s16 marker != 0: constant, s16 value; 4 bytes
        s16 marker == 0: one s16 per frame; (F // 2 + 1) * 4 bytes
    byte-encoded angle:
        u8 marker != 0: constant, u8 value, angle = value * 16; 4 bytes
        u8 marker == 0: one u8 per frame, angle = value * 16; (F // 4 + 1) * 4 bytes

Angles are in 4096ths of a turn. A channel whose value is the same in every
frame is written constant. Byte-encoded angles must be multiples of 16 from 0
to 4080; short-encoded values and translations are signed 16-bit.

Command line:

    animation.py ANIM.json OUT.bin      ANIM.json: {"frames": [{"root": [x, y, z],
                                        "bones": [[ax, ay, az], ...]}, ...],
                                        "encoding": "byte" | "short",
                                        "hit": [x, y, z, radius]}
    animation.py --decode IN.bin FRAME  prints that frame as JSON
"""

import json
import struct
import sys

HEADER_SIZE = 12
SHORT_ENCODING = 2
BYTE_ENCODING = 0


def _s16(value, what):
    if not isinstance(value, int) or not -0x8000 <= value <= 0x7FFF:
        raise ValueError(f"{what} must be a signed 16-bit integer, not {value!r}")
    return value


def _short_channel(samples, what):
    """A 16-bit channel: constant when every frame holds the same value."""
    for s in samples:
        _s16(s, what)
    if all(s == samples[0] for s in samples):
        return struct.pack("<hh", 1, samples[0])
    body = struct.pack("<h", 0) + struct.pack(f"<{len(samples)}h", *samples)
    return body.ljust((len(samples) // 2 + 1) * 4, b"\0")


def _byte_angle_channel(samples, what):
    units = []
    for s in samples:
        if not isinstance(s, int) or s % 16 != 0 or not 0 <= s <= 4080:
            raise ValueError(f"{what}: a byte-encoded angle must be a multiple of 16 from 0 to 4080, not {s!r}")
        units.append(s // 16)
    if all(u == units[0] for u in units):
        return bytes([1, units[0], 0, 0])
    body = bytes([0]) + bytes(units)
    return body.ljust((len(units) // 4 + 1) * 4, b"\0")


def build_animation(frames, encoding="byte", hit=(0, 0, 0, 0)):
    """The animation block of `frames` (one {"root": (x, y, z), "bones":
    [(ax, ay, az), ...]} per frame, every frame with the same bones)."""
    if encoding not in ("byte", "short"):
        raise ValueError(f"encoding must be 'byte' or 'short', not {encoding!r}")
    if not 1 <= len(frames) <= 255:
        raise ValueError(f"an animation has 1 to 255 frames, not {len(frames)}")
    bone_count = len(frames[0]["bones"])
    if not 1 <= bone_count <= 256:
        raise ValueError(f"an animation has 1 to 256 bones, not {bone_count}")
    for i, f in enumerate(frames):
        if len(f["bones"]) != bone_count:
            raise ValueError(f"frame {i} has {len(f['bones'])} bones, frame 0 has {bone_count}")
        if len(f["root"]) != 3 or any(len(b) != 3 for b in f["bones"]):
            raise ValueError(f"frame {i}: the root and every bone take three values")
    if len(hit) != 4:
        raise ValueError("hit is (x, y, z, radius)")

    flags = SHORT_ENCODING if encoding == "short" else BYTE_ENCODING
    out = bytearray(struct.pack("<BBBB4H", flags, bone_count - 1, len(frames), 0, *(v & 0xFFFF for v in hit)))
    for axis in range(3):
        out += _short_channel([f["root"][axis] for f in frames], f"root translation {'xyz'[axis]}")
    for bone in range(bone_count):
        for axis in range(3):
            samples = [f["bones"][bone][axis] for f in frames]
            what = f"bone {bone} angle {'xyz'[axis]}"
            out += _short_channel(samples, what) if encoding == "short" else _byte_angle_channel(samples, what)
    return bytes(out)


def channel_length(data, offset, angle):
    """The bytes of the channel at `offset` (angle: an angle channel)."""
    flags, _, frame_count = data[0], data[1], data[2]
    short = (flags & 3) == SHORT_ENCODING
    if angle and not short:
        return 4 if data[offset] != 0 else (frame_count // 4 + 1) * 4
    marker = struct.unpack_from("<h", data, offset)[0]
    return 4 if marker != 0 else (frame_count // 2 + 1) * 4


def decode_frame(data, frame):
    """Frame `frame` of an animation block: {"root": (x, y, z), "bones":
    [(ax, ay, az), ...]}."""
    if len(data) < HEADER_SIZE:
        raise ValueError("an animation block starts with a 12-byte header")
    flags, last_bone, frame_count = data[0], data[1], data[2]
    if not 0 <= frame < max(frame_count, 1):
        raise ValueError(f"frame {frame} is outside the block's {frame_count} frames")
    short = (flags & 3) == SHORT_ENCODING
    offset = HEADER_SIZE

    def sample(angle):
        nonlocal offset
        if angle and not short:
            value = data[offset + 1] if data[offset] != 0 else data[offset + 1 + frame]
            value *= 16
        else:
            marker = struct.unpack_from("<h", data, offset)[0]
            at = offset + 2 if marker != 0 else offset + 2 + 2 * frame
            value = struct.unpack_from("<h", data, at)[0]
        offset += channel_length(data, offset, angle)
        return value

    root = tuple(sample(False) for _ in range(3))
    bones = [tuple(sample(True) for _ in range(3)) for _ in range(last_bone + 1)]
    return {"root": root, "bones": bones}


def hit_values(data):
    """The header's hit-body offset and radius (x, y, z, radius), unsigned."""
    return struct.unpack_from("<4H", data, 4)


def main(argv):
    if len(argv) == 3 and argv[0] == "--decode":
        with open(argv[1], "rb") as f:
            data = f.read()
        print(json.dumps(decode_frame(data, int(argv[2]))))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[0]) as f:
        desc = json.load(f)
    data = build_animation(desc["frames"], desc.get("encoding", "byte"), tuple(desc.get("hit", (0, 0, 0, 0))))
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
