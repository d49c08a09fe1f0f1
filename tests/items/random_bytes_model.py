#!/usr/bin/env python3
"""Independent model of the table-driven random byte generator.

Usage: random_bytes_model.py TIMER0 COUNT
Seeds from game timer 0's count TIMER0 and prints the first COUNT bytes drawn
after seeding, separated by spaces.
"""
import sys

SIZE = 521
MASK = 0xFFFFFFFF


def regenerate(table):
    # Each byte mixes with the byte 32 places before it; from byte 32 on that
    # byte has already been regenerated in this pass.
    for j in range(SIZE):
        table[j] ^= table[j - 32] if j >= 32 else table[j + SIZE - 32]


def seed(timer0):
    quotient = abs(timer0) // 60  # division truncating toward zero
    s = (quotient if timer0 >= 0 else -quotient) & MASK
    words = []
    for _ in range(17):
        word = 0
        for _ in range(32):
            s = (s * 1566083941 + 1) & MASK
            word = (word >> 1) | (s & 0x80000000)
        words.append(word)
    words[16] = (((words[16] << 23) & MASK) | (words[0] >> 9)) ^ words[15]
    for n in range(17, SIZE):
        words.append(words[n - 1] ^ (words[n - 16] >> 9) ^ ((words[n - 17] << 23) & MASK))
    table = [w & 0xFF for w in words]
    for _ in range(3):
        regenerate(table)
    return table


def draw(table, count):
    out = []
    index = SIZE - 1
    for _ in range(count):
        index += 1
        if index == SIZE:
            regenerate(table)
            index = 0
        out.append(table[index])
    return out


def main():
    timer0, count = int(sys.argv[1]), int(sys.argv[2])
    print(" ".join(str(b) for b in draw(seed(timer0), count)))


if __name__ == "__main__":
    main()
