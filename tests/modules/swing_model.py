"""Frame-by-frame model of room 256's swing class, in plain integers,
written from the class's description alone: it waits for its actor's mode
11, then swings the actor's first rotation override through three eased
segments (angles 0, A, B, 0; lengths D0, D1, D2, a length below 1 taking
one frame), resets the actor's animation when it reaches its action byte,
and releases (override off, the slot's state 4, the linked word 0) after
the third segment or when stopped.

Reads one run per line on standard input:
  A B D0 D1 D2 MODE_AT LINK STOP_AT ACTION ANIM_STEP FRAMES
(MODE_AT the frame before which the actor's mode becomes 11, -1 never;
LINK 1 when the script links the completion word; STOP_AT the frame after
which the script stops the process, -1 never; the actor's animation
advances by ANIM_STEP frames after each frame) and writes one line a frame:
  f F y Y m INDEX g FLAGS w WORD s STATE a ANIM
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402  (the sine table)

geo.load_tables()


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def run(a, b, d, mode_at, link, stop_at, action, anim_step, frames):
    angles = [0, a & 0xFFFF, b & 0xFFFF, 0]
    step = "await"
    started, segment, start, sweep, tick, length = 0, 0, 0, 0, 0, 0
    y, index, flags = 0, 0, 0
    word = 1 if link else 0
    state = 2  # running
    mode, anim = 0, 0
    out = []

    def release():
        # The override is switched off; its angle stays as it was.
        nonlocal index, flags, state, word, step
        index, flags, state, step = 0, 0, 4, None
        if link:
            word = 0

    for f in range(frames):
        if f == mode_at:
            mode = 11
        if state == 2:
            if step == "await":
                if mode == 11:
                    step = "swing"
            elif step == "swing":
                if not started:
                    started = 1
                    start = s16(angles[segment])
                    sweep = s16(angles[segment + 1] - angles[segment])
                    length = d[segment]
                    tick, phase = 1, 2048
                else:
                    tick += 1
                    phase = tick * 2048
                n = max(length, 1)
                y = (start + tdiv((4096 - geo.rcos((phase // n) & 4095)) * sweep, 8192)) & 0xFFFF
                index, flags = 3, 2
                if tick >= n:
                    segment += 1
                    if segment > 2:
                        release()
                    else:
                        started = 0
                if anim >= action:
                    anim = 0
        if f == stop_at and state == 2:
            release()
        out.append("f %d y %d m %d g %d w %d s %d a %d" % (f, y, index, flags, word, 4 if state == 4 else 2, anim))
        anim = s16(anim + anim_step)
    return out


def main():
    for raw in sys.stdin:
        v = [int(x) for x in raw.split()]
        if not v:
            continue
        a, b, d0, d1, d2, mode_at, link, stop_at, action, anim_step, frames = v
        for text in run(a, b, [d0, d1, d2], mode_at, link, stop_at, action, anim_step, frames):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
