"""The console's random generator as the battle's models draw from it: a
32-bit linear congruence whose bits 16-30 are the value (0 to 32767)."""

M32 = 0xFFFFFFFF


class Rand:
    def __init__(self, seed):
        self.state = seed & M32

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & M32
        return (self.state >> 16) & 0x7FFF
