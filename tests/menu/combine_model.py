#!/usr/bin/env python3
"""Reference model of the combine panel's stepping under held buttons.

  combine_model.py < cases    one case a line:
                              "left cap_left right cap_right w1 w2 ... wn"
                              (rounds and capacities of the two records,
                              then the menu word held in each frame: 0,
                              0x1000 up, 0x4000 down or both)
                              prints one line a case: "l r cue" for every
                              frame, cue 0 (none), 1102 (moved) or 1103
                              (short giver or full receiver), joined by ","

Written from the menus' repeat timing: a changed word restarts the repeat
timer at 14 and queues the newly pressed bits; an unchanged word takes 2
off it, and once it is negative a repeat fires every frame below -90 (the
panel has fast repeat) or when it is a multiple of 4; from -300 on the step
is 8 rounds, before it 1. Releases queue too. The queue holds 20 events and
one is handed to the panel each frame: down gives the step from the left
record to the right one, up back; the giver gives what it has, the receiver
takes up to its capacity (at most 999), and either limit plays the error cue.
"""
import sys

UP, DOWN, CANCEL = 0x1000, 0x4000, 0x40
PRESS, REPEAT, RELEASE = 1, 2, 4
QUEUE = 20


def spend(rounds, caps, amount):
    giver, receiver = (0, 1) if amount >= 0 else (1, 0)
    move = abs(amount)
    refused = False
    if rounds[giver] < move:
        move = rounds[giver]
        refused = True
    cap = min(caps[receiver], 999)
    if rounds[receiver] + move > cap:
        move = max(cap - rounds[receiver], 0)
        refused = True
    rounds[receiver] += move
    rounds[giver] -= move
    return refused


def run(left, cap_left, right, cap_right, words):
    rounds, caps = [left, right], [cap_left, cap_right]
    held, timer, step, queue, out = 0, 0, 1, [], []

    def enqueue(kind, bits):
        if len(queue) < QUEUE:
            queue.append((kind, bits))

    for word in words:
        released = held & ~word
        if released:
            enqueue(RELEASE, released)
        if word == held:
            timer -= 2
            if timer >= 0:
                step = 1
            else:
                fires = timer < -90 or timer % 4 == 0
                step = 8 if timer <= -300 else 1
                if fires and word and not word & CANCEL:
                    enqueue(REPEAT, word)
        else:
            timer, step = 14, 1
            pressed = word & ~held
            if pressed:
                enqueue(PRESS, pressed)
        held = word
        cue = 0
        if queue:
            kind, bits = queue.pop(0)
            if kind != RELEASE and bits & (UP | DOWN):
                refused = spend(rounds, caps, step if bits & DOWN else -step)
                cue = 1103 if refused else 1102
        out.append(f"{rounds[0]} {rounds[1]} {cue}")
    return ",".join(out)


def main():
    for line in sys.stdin:
        values = [int(v, 0) for v in line.split()]
        if len(values) < 4:
            continue
        print(run(values[0], values[1], values[2], values[3], values[4:]))


if __name__ == "__main__":
    main()
